/*
 * Puts a terminal into non-canonical, no-echo mode whose reads return at once, then turns the
 * bytes that arrive into scroll keys and Quit. read() drains the descriptor into pending_ and
 * walks it: a 'q' is Quit, other plain bytes are dropped, and each ESC goes to takeSequence.
 * takeSequence matches a known sequence, keeps an unfinished one for the next call, or treats an
 * ESC with nothing after it as Quit. The destructor restores the saved settings only if the
 * constructor changed them.
 */
#include <TrelvoCli/terminal/TerminalKeys.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace trelvocli {

namespace {

// The sequences terminals send for these keys (xterm and the Linux console).
const std::pair<const char*, TerminalKeys::Key> sequences[] = {
    {"\x1b[A", TerminalKeys::Key::Up},      {"\x1bOA", TerminalKeys::Key::Up},
    {"\x1b[B", TerminalKeys::Key::Down},    {"\x1bOB", TerminalKeys::Key::Down},
    {"\x1b[5~", TerminalKeys::Key::PageUp}, {"\x1b[6~", TerminalKeys::Key::PageDown},
    {"\x1b[H", TerminalKeys::Key::Home},    {"\x1bOH", TerminalKeys::Key::Home},
    {"\x1b[1~", TerminalKeys::Key::Home},   {"\x1b[F", TerminalKeys::Key::End},
    {"\x1bOF", TerminalKeys::Key::End},     {"\x1b[4~", TerminalKeys::Key::End},
    {"\x1b[D", TerminalKeys::Key::Left},    {"\x1bOD", TerminalKeys::Key::Left},
    {"\x1b[C", TerminalKeys::Key::Right},   {"\x1bOC", TerminalKeys::Key::Right},
};

// Long enough for any sequence above; a longer run from ESC is something else.
constexpr std::size_t longestSequence = 4;

} // namespace

TerminalKeys::TerminalKeys(int fd) : fd_(fd)
{
    // When fd_ is not a terminal or its settings cannot be read, nothing is changed and restore_
    // stays false.
    if (::isatty(fd_) != 1 || ::tcgetattr(fd_, &saved_) != 0)
        return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With VMIN and VTIME both zero, read() returns at once with whatever is there, even nothing.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    restore_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
}

TerminalKeys::~TerminalKeys()
{
    if (restore_)
        ::tcsetattr(fd_, TCSANOW, &saved_);
}

std::vector<TerminalKeys::Key> TerminalKeys::read()
{
    const std::size_t waiting = pending_.size();
    drain();
    // This records whether any byte came since the last call, so that an ESC still waiting from
    // then is taken as complete.
    const bool nothingCame = pending_.size() == waiting;
    std::vector<Key> keys;
    std::size_t at = 0;
    while (at < pending_.size()) {
        if (pending_[at] != '\x1b') {
            if (pending_[at] == 'q' || pending_[at] == 'Q')
                keys.push_back(Key::Quit);
            ++at;
            continue;
        }
        const std::optional<std::size_t> taken = takeSequence(at, nothingCame, keys);
        // An unfinished sequence stops the walk, and the erase below keeps it, from its ESC on,
        // for the next call.
        if (!taken)
            break;
        at += *taken;
    }
    pending_.erase(0, at);
    return keys;
}

void TerminalKeys::drain()
{
    char buffer[256];
    for (pollfd ready{fd_, POLLIN, 0}; ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::size_t> TerminalKeys::takeSequence(std::size_t at, bool nothingCame,
                                                      std::vector<Key>& keys) const
{
    const std::size_t left = pending_.size() - at;
    bool partial = false;
    for (const auto& [text, key] : sequences) {
        const std::string sequence = text;
        if (pending_.compare(at, sequence.size(), sequence) == 0) {
            keys.push_back(key);
            return sequence.size();
        }
        partial = partial || (left < sequence.size() &&
                              sequence.compare(0, left, pending_, at, std::string::npos) == 0);
    }
    // Example: an ESC and '[' alone, with new bytes having come in this call, are the start of an
    // arrow sequence and wait for the next call; a call that brings nothing gives them up.
    if (partial && left < longestSequence && !nothingCame)
        return std::nullopt;
    // Only an ESC at the very end of the input becomes Quit; an ESC followed by bytes that match
    // no sequence is skipped alone.
    if (left == 1)
        keys.push_back(Key::Quit);
    return 1;
}

} // namespace trelvocli
