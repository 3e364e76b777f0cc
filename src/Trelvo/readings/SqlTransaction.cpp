/*
 * Begins on construction, rolls back on destruction unless committed.
 */
#include <Trelvo/readings/SqlTransaction.h>

namespace trelvo {

// Declared before open_, run_ is set before begin runs.
SqlTransaction::SqlTransaction(std::function<bool(const std::string&)> run,
                               const std::string& begin)
    : run_(std::move(run)), open_(run_(begin))
{}

SqlTransaction::~SqlTransaction()
{
    if (open_)
        run_("ROLLBACK");
}

bool SqlTransaction::commit()
{
    // A failed COMMIT keeps open_ true, so the destructor rolls back.
    if (!open_ || !run_("COMMIT"))
        return false;
    open_ = false;
    return true;
}

} // namespace trelvo
