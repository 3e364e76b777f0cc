#pragma once

// How the engine treats the line. The defaults are the window program's behaviour: five
// seconds for an answer, no second try, any 16 characters taken, one silence ends the work
// (in a download too).
struct LinkOptions
{
    // Milliseconds an answer may take.
    unsigned long long responseTimeout = 5000;
    // The time-out follows the answers measured on the line (AdaptiveTimeout), with
    // responseTimeout as its ceiling.
    bool adaptiveTimeout = false;
    // Requests sent again after a lost answer before the exchange counts as failed.
    unsigned int retries = 0;
    // Input waiting before a request is discarded, and only a well-formed answer that echoes
    // the request is used; any other counts as lost.
    bool strictAnswers = false;
    // A unit that stays silent is marked offline and the pass goes on with the next unit;
    // an offline unit is asked once per pass, without retries.
    bool skipSilentUnits = false;
    // A download goes on past a unit that stays silent: that unit is left as it is, the
    // others are written, and the read-back pass after the download asks every unit.
    bool downloadPastSilentUnits = false;
};
