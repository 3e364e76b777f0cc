// The strict answer check over any delivery: the position it finds holds a well-formed answer
// that echoes the request, no earlier position holds one, and a delivery it finds nothing in
// holds none. The same for the unit count of the search's answer.
#include "FuzzCheck.h"

#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/SearchFrame.h>
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

namespace {

int hexValue(unsigned char c)
{
    if (!std::isxdigit(c))
        return -1;
    return std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
}

// The seven bytes of an answer at from: "<", fourteen hex digits of either case, ">".
std::optional<Bytes> answerBytes(const Bytes& delivery, std::size_t from)
{
    if (delivery.size() < frameTextLength || from > delivery.size() - frameTextLength ||
        delivery[from] != '<' || delivery[from + frameTextLength - 1] != '>')
        return std::nullopt;
    Bytes bytes;
    for (std::size_t digit = 0; digit < 14; digit += 2) {
        const int high = hexValue(delivery[from + 1 + digit]);
        const int low = hexValue(delivery[from + 2 + digit]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

// An answer to request at from: right check byte, a lead byte, and the request's address,
// command and register echoed.
bool answers(const Bytes& delivery, std::size_t from, const Bytes& request)
{
    const auto bytes = answerBytes(delivery, from);
    if (!bytes)
        return false;
    unsigned char check = 0;
    for (std::size_t i = 0; i < 6; ++i)
        check ^= (*bytes)[i];
    return check == (*bytes)[6] && (*bytes)[0] != 0 && request.size() >= 4 &&
           std::equal(request.begin() + 1, request.begin() + 4, bytes->begin() + 1);
}

std::optional<std::size_t> firstAnswer(const Bytes& delivery, const Bytes& request)
{
    for (std::size_t from = 0; from < delivery.size(); ++from)
        if (answers(delivery, from, request))
            return from;
    return std::nullopt;
}

// A well-formed answer to request carrying lead and value, in either case of hex digit.
Bytes answerTo(const Bytes& request, unsigned char lead, unsigned short value, bool upper)
{
    Bytes bytes = {lead,
                   request[1],
                   request[2],
                   request[3],
                   static_cast<unsigned char>(value >> 8),
                   static_cast<unsigned char>(value)};
    std::string text;
    encodeFrame(text, bytes);
    if (upper)
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return Bytes(text.begin(), text.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // The search's request, or one with any address, register and command.
    Bytes request = SearchFrame::frame();
    if (input.ConsumeBool()) {
        Receiver unit;
        unit.address = input.ConsumeIntegral<unsigned char>();
        unit.makeReadRegisterFrame(request, input.ConsumeIntegral<unsigned char>());
        request[2] = input.ConsumeIntegral<unsigned char>();
    }
    // Sometimes a real answer goes in somewhere, so that the search has something to find.
    std::optional<std::size_t> planted;
    Bytes answer;
    if (input.ConsumeBool()) {
        const auto lead = input.ConsumeIntegralInRange<unsigned char>(1, 255);
        answer =
            answerTo(request, lead, input.ConsumeIntegral<unsigned short>(), input.ConsumeBool());
        planted = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    }
    const std::string rest = input.ConsumeRemainingBytesAsString();
    Bytes delivery(rest.begin(), rest.end());
    if (planted) {
        planted = std::min(*planted, delivery.size());
        delivery.insert(delivery.begin() + static_cast<std::ptrdiff_t>(*planted), answer.begin(),
                        answer.end());
    }

    const auto found = findAnswer(delivery, request);
    const auto expected = firstAnswer(delivery, request);
    if (found)
        fuzzCheck(answers(delivery, *found, request),
                  "a found answer is well formed, checked, led and echoes the request");
    fuzzCheck(found == expected, "the first answer in the delivery is the one found");
    if (planted)
        fuzzCheck(found && *found <= *planted, "a planted answer is found, or an earlier one");

    const auto lastStart = std::find(delivery.rbegin(), delivery.rend(), '<');
    const bool whole =
        lastStart != delivery.rend() &&
        static_cast<std::size_t>(lastStart - delivery.rbegin()) + 1 >= frameTextLength;
    fuzzCheck(holdsWholeFrame(delivery) == whole,
              "a whole frame is sixteen characters from the last '<' on");

    const auto searchAnswer = firstAnswer(delivery, SearchFrame::frame());
    const unsigned int count = SearchFrame::unitCountIn(delivery);
    fuzzCheck(count == (searchAnswer ? (*answerBytes(delivery, *searchAnswer))[0] : 0u),
              "the unit count is the lead byte of the search's first answer, else 0");
    return 0;
}
