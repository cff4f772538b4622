/*
 * Cuts the working copy's log redirect on construction and points it at the caller's log on
 * destruction, so both loggers must outlive the object.
 */
#include "decisions/quiet_log.h"

#include "core/logger.h"
#include "core/network.h"

QUV_quietLog::QUV_quietLog(QUV_network& copy, QUV_logger& caller) : log_(copy.GetLogger()), caller_(caller) {
    log_.SetRedirect(nullptr);
}

QUV_quietLog::~QUV_quietLog() { log_.SetRedirectLogger(caller_); }

int QUV_quietLog::Mark() const { return log_.GetNumberOfEntries(); }

void QUV_quietLog::Forward(int begin, int end) const { QUV_forwardLogEntries(log_, begin, caller_, end); }
