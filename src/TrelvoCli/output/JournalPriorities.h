#pragma once

namespace trelvocli {

// Under systemd stderr goes to the journal, which takes "<N>" in front of a line as its
// priority. Once installed, every line on stderr is an error ("<3>") unless it names its own
// priority with warning() or notice(); outside the journal nothing changes.
class JournalPriorities
{
public:
    static void install();
    // "<4>" and "<6>" when stderr is the journal, else nothing.
    static const char* warning();
    static const char* notice();
};

} // namespace trelvocli
