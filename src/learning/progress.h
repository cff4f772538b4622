#pragma once

// The progress hook of the learners: told how a long run goes; answering false asks the run to stop,
// which then ends with -99 and no message. Owned by the caller.
class QUV_progress {
public:
    virtual ~QUV_progress() = default;
    // text may be null; percentage runs from 0 to 100, -1 when no new percentage is given.
    virtual bool Tick(const char* text, double percentage) = 0;
};
