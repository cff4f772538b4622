#pragma once

// The log of an influence-diagram solver's working copy.

class QUV_logger;
class QUV_network;

// While it lives, a solver's working copy keeps its log entries instead of forwarding them to the
// caller's log; the solver passes on those of the updates it reports (Forward) and drops those of
// configurations that cannot happen. The redirect to the caller's log is back afterwards.
class QUV_quietLog {
public:
    QUV_quietLog(QUV_network& copy, QUV_logger& caller);
    ~QUV_quietLog();
    QUV_quietLog(const QUV_quietLog&) = delete;
    QUV_quietLog& operator=(const QUV_quietLog&) = delete;

    int Mark() const;
    // Passes the entries from mark begin up to mark end (the last entry for -1) on to the caller's log.
    void Forward(int begin, int end = -1) const;

private:
    QUV_logger& log_;
    QUV_logger& caller_;
};
