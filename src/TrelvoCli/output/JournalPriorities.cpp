#include <TrelvoCli/output/JournalPriorities.h>
#include <iostream>
#include <kesto/KServiceManager.h>
#include <streambuf>

namespace trelvocli {

namespace {

bool toJournal = false;

// Puts the error priority in front of every line that does not start with one of its own.
class PriorityMarks : public std::streambuf
{
public:
    explicit PriorityMarks(std::streambuf* target) : target_(target) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        if (lineStart_ && c != '<' && target_->sputn("<3>", 3) != 3)
            return traits_type::eof();
        lineStart_ = c == '\n';
        return target_->sputc(static_cast<char>(c));
    }
    int sync() override { return target_->pubsync(); }

private:
    std::streambuf* target_;
    bool lineStart_ = true;
};

} // namespace

void JournalPriorities::install()
{
    if (!kesto::KServiceManager::stderrIsJournal())
        return;
    // Never destroyed: the streams are flushed at exit after every static of ours is gone.
    static PriorityMarks* const marks = new PriorityMarks(std::cerr.rdbuf());
    std::cerr.rdbuf(marks);
    toJournal = true;
}

const char* JournalPriorities::warning()
{
    return toJournal ? "<4>" : "";
}

const char* JournalPriorities::notice()
{
    return toJournal ? "<6>" : "";
}

} // namespace trelvocli
