# With TRELVO_SANITIZE every target of the tree is built with ASan and UBSan.
if(TRELVO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# With TRELVO_SANITIZE_THREAD every target is built with ThreadSanitizer, which cannot share a
# build with AddressSanitizer.
if(TRELVO_SANITIZE_THREAD)
    if(TRELVO_SANITIZE)
        message(FATAL_ERROR "TRELVO_SANITIZE and TRELVO_SANITIZE_THREAD exclude each other")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
