/*
 * Pins down how a logger either stores coded messages or hands them to a redirect: another logger,
 * a file or stream, or a caller's own object. Without a redirect an entry joins the logger's list;
 * with a working one it goes to the destination and the list stays as it was, so many checks read
 * the entry count to tell which path was taken. Lifetimes matter as much as calls: scopes and
 * resets end a target, redirect or stream at a chosen moment, and the next Log shows what the
 * logger does then. File contents are compared only after the stream is closed, when buffered text
 * has been written out.
 */
#include "core/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Returns the whole file as text. A file that cannot be opened gives an empty string, so a missing
// log shows up as a failed comparison in the caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Owns a path, not an open file. The process id in the name keeps test processes running at the
// same time apart. Declare it before the loggers that write to it, so that it is destroyed after
// them.
class ScratchFile {
public:
    explicit ScratchFile(const char* name)
        : path_(std::filesystem::temp_directory_path() / (name + ("_" + std::to_string(getpid())))) {
        // Clears what an earlier process with the same id may have left; removing an absent file
        // is not an error.
        std::filesystem::remove(path_);
    }
    ~ScratchFile() { std::filesystem::remove(path_); }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Counts what reaches it; used as a borrowed redirect.
class CountingRedirect : public QUV_loggerRedirect {
public:
    void Log(int code, const char* message) override {
        ++count;
        last = message;
    }
    // A clone starts from the count so far and then counts separately. Copying a logger that
    // merely borrows this object does not go through a separate counter: the copy's entries still
    // arrive here.
    std::unique_ptr<QUV_loggerRedirect> Clone() const override {
        return std::make_unique<CountingRedirect>(*this);
    }
    int count = 0;
    std::string last;
};

TEST(Logger, StandardTextsAndCodeZero) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {-1, "GENERAL ERROR"},     {-2, "OUT OF RANGE"},        {-3, "NO ITEM"},
        {-4, "INVALID VALUE"},     {-5, "NO USEFUL SAMPLES"},   {-19, "WRONG NUM STATES"},
        {-30, "ILLEGAL IDENTIFIER"}, {-32, "DUPLICATED IDENTIFIER"}, {-42, "OUT OF MEMORY"},
        {-51, "WRONG NODE TYPE"},  {-100, "FILE READ ERROR"},   {-101, "FILE WRITE ERROR"},
        {-102, "END OF FILE"},     {-103, "FILE I/O FAILED"},   {-111, "NO MORE TOKENS"},
        {-126, "LEXICAL ERROR"},   {-127, "SYNTAX ERROR"},      {-128, "UNEXPECTED EOF"},
        {-7, "UNKNOWN ERROR CODE"}, {-11, "UNKNOWN ERROR CODE"}, {5, "UNKNOWN ERROR CODE"},
    };
    QUV_logger log;
    for (const Case& c : cases) {
        EXPECT_EQ(log.Log(c.code), c.code);
        EXPECT_EQ(log.GetLastCode(), c.code);
        EXPECT_STREQ(log.GetLastMessage(), c.text);
    }
    int count = log.GetNumberOfEntries();
    EXPECT_EQ(count, static_cast<int>(std::size(cases)));
    EXPECT_EQ(log.Log(0, "ignored"), 0);
    EXPECT_EQ(log.LogFormat(0, "ignored %d", 1), 0);
    EXPECT_EQ(log.GetNumberOfEntries(), count);
    EXPECT_EQ(log.GetCode(0), -1);
    // An index outside 0 to count - 1 reads as code 0, which cannot be confused with an entry
    // because code 0 is never stored.
    EXPECT_EQ(log.GetCode(count), 0);
    EXPECT_EQ(log.GetCode(-1), 0);
    EXPECT_STREQ(log.GetMessage(count), "");
    EXPECT_STREQ(log.GetMessage(-1), "");
}

TEST(Logger, PrefixClearAndLastEntry) {
    QUV_logger log;
    EXPECT_EQ(log.GetLastCode(), 0);
    EXPECT_STREQ(log.GetLastMessage(), "NO ERRORS SO FAR");
    log.Log(-2, "x", "y");
    EXPECT_STREQ(log.GetLastMessage(), "yx");
    // Null selects the standard text for the code, and the prefix is still put in front of it.
    log.Log(-3, nullptr, "in Foo: ");
    EXPECT_STREQ(log.GetLastMessage(), "in Foo: NO ITEM");
    for (int i = 0; i < 20; ++i) log.Log(-4, "many");  // past the inline room of the codes
    EXPECT_EQ(log.GetNumberOfEntries(), 22);
    EXPECT_EQ(log.GetCode(1), -3);
    log.Clear();
    EXPECT_EQ(log.GetNumberOfEntries(), 0);
    EXPECT_EQ(log.GetLastCode(), 0);
    EXPECT_STREQ(log.GetLastMessage(), "NO ERRORS SO FAR");
}

TEST(Logger, FormattedMessagesAreNeverCut) {
    QUV_logger log;
    EXPECT_EQ(log.LogFormat(-2, "Node %s has %d outcomes", "Rain", 3), -2);
    EXPECT_STREQ(log.GetLastMessage(), "Node Rain has 3 outcomes");
    std::string longText(5000, 'q');
    log.LogFormat(-1, "<%s>", longText.c_str());
    EXPECT_EQ(std::string(log.GetLastMessage()), "<" + longText + ">");
    // 2047 characters and the terminator make 2048 bytes, the edge where a length test off by one
    // would drop the last character.
    std::string exact(2047, 'e');  // exactly fills the stack buffer
    log.LogFormat(-1, "%s", exact.c_str());
    EXPECT_EQ(std::string(log.GetLastMessage()), exact);
    std::string longPrefix(3000, 'p');
    log.Log(-1, "m", longPrefix.c_str());
    EXPECT_EQ(std::string(log.GetLastMessage()), longPrefix + "m");
    // A message is data: a '%' in it is kept as written.
    log.Log(-1, "100% %s %n");
    EXPECT_STREQ(log.GetLastMessage(), "100% %s %n");
}

TEST(Logger, RedirectToAnotherLogger) {
    QUV_logger source, target;
    source.SetRedirectLogger(target);
    source.Log(-2, "x", "y");
    source.LogFormat(-4, "v=%d", 7);
    EXPECT_EQ(source.GetNumberOfEntries(), 0);
    EXPECT_STREQ(source.GetLastMessage(), "NO ERRORS SO FAR");
    ASSERT_EQ(target.GetNumberOfEntries(), 2);
    EXPECT_STREQ(target.GetMessage(0), "yx");
    EXPECT_EQ(target.GetCode(1), -4);
    EXPECT_STREQ(target.GetMessage(1), "v=7");
    // Clearing keeps the redirect.
    source.Clear();
    source.Log(-1);
    EXPECT_EQ(target.GetNumberOfEntries(), 3);

    QUV_logger alone;
    // A logger aimed at itself ends up with no redirect at all, so its entries are stored as
    // usual.
    alone.SetRedirectLogger(alone);
    EXPECT_EQ(alone.GetRedirect(), nullptr);
    alone.Log(-1);
    EXPECT_EQ(alone.GetNumberOfEntries(), 1);
}

// Loops of redirects end: the entry stays with the logger it would come back to.
TEST(Logger, RedirectLoopsEnd) {
    QUV_logger a, b, c;
    a.SetRedirectLogger(b);
    b.SetRedirectLogger(c);
    c.SetRedirectLogger(a);
    // The entry travels a, b, c and comes back to a, which keeps it. Logging through b below goes
    // b, c, a and stays in b, so each call adds exactly one entry to the ring.
    a.Log(-2, "from a");
    EXPECT_EQ(a.GetNumberOfEntries() + b.GetNumberOfEntries() + c.GetNumberOfEntries(), 1);
    EXPECT_STREQ(a.GetLastMessage(), "from a");
    b.Log(-3);
    EXPECT_EQ(b.GetNumberOfEntries(), 1);
    EXPECT_EQ(a.GetNumberOfEntries() + b.GetNumberOfEntries() + c.GetNumberOfEntries(), 2);

    // A borrowed redirect that leads back to its own logger.
    QUV_logger d;
    // A hand-built redirect does not pass through SetRedirectLogger, so the loop has to be caught
    // while logging instead of when the redirect is set.
    QUV_loggerLoggerRedirect toSelf(d);
    d.SetRedirect(&toSelf);
    d.Log(-1, "once");
    EXPECT_EQ(d.GetNumberOfEntries(), 1);
}

// Nothing a logger borrows may dangle: a destroyed target or redirect is noticed, and the entries
// stay with the logger.
TEST(Logger, DestroyedDestinationsAreNoticed) {
    QUV_logger source;
    {
        QUV_logger target;
        source.SetRedirectLogger(target);
        source.Log(-1, "delivered");
        EXPECT_EQ(target.GetNumberOfEntries(), 1);
    }
    // The target died with the block and took "delivered" with it. The source now falls back to
    // its own list, so its count is 1, not 2.
    source.Log(-2, "kept");
    EXPECT_EQ(source.GetNumberOfEntries(), 1);
    EXPECT_STREQ(source.GetLastMessage(), "kept");

    QUV_logger borrower;
    {
        CountingRedirect redirect;
        borrower.SetRedirect(&redirect);
        borrower.Log(-1);
        EXPECT_EQ(redirect.count, 1);
        EXPECT_EQ(redirect.last, "GENERAL ERROR");
        EXPECT_EQ(borrower.GetRedirect(), &redirect);
        EXPECT_FALSE(borrower.OwnsRedirect());
    }
    EXPECT_EQ(borrower.GetRedirect(), nullptr);
    borrower.Log(-3);
    EXPECT_EQ(borrower.GetNumberOfEntries(), 1);

    // A copy shares a borrowed redirect and notices its end too.
    auto shared = std::make_unique<CountingRedirect>();
    QUV_logger original;
    original.SetRedirect(shared.get());
    QUV_logger copy(original);
    copy.Log(-1);
    EXPECT_EQ(shared->count, 1);
    // Ends the borrowed object while both loggers still refer to it. The copy's next entry must
    // land in its own list, not go through the stale pointer.
    shared.reset();
    copy.Log(-1);
    EXPECT_EQ(copy.GetNumberOfEntries(), 1);
}

TEST(Logger, FileRedirectAppendsLines) {
    ScratchFile file("quv_logger_file");
    {
        // The temporary stream closes at the end of this statement, so the line is on disk before
        // the logger opens the file and must append after it.
        std::ofstream(file.Path()) << "earlier\n";
    }
    QUV_logger log;
    ASSERT_EQ(log.SetRedirectFile(file.Path(), nullptr), 0);
    EXPECT_TRUE(log.OwnsRedirect());
    log.Log(-2);
    log.Log(-7, "custom");
    EXPECT_EQ(log.GetNumberOfEntries(), 0);
    ASSERT_EQ(log.SetRedirectFile(nullptr, nullptr), 0);  // closes the file
    EXPECT_EQ(log.GetRedirect(), nullptr);
    EXPECT_EQ(ReadFile(file.Path()), "earlier\n-2: OUT OF RANGE\n-7: custom\n");
    log.Log(-1);
    EXPECT_EQ(log.GetNumberOfEntries(), 1);
}

TEST(Logger, UnopenableFileKeepsThePreviousRedirect) {
    QUV_logger log, target;
    log.SetRedirectLogger(target);
    QUV_loggerRedirect* before = log.GetRedirect();
    // A failed open must leave the old redirect untouched; the pointer comparison below shows that
    // it is still the same object and not a rebuilt one.
    EXPECT_EQ(log.SetRedirectFile("/nonexistent-directory/log.txt", nullptr), -103);
    EXPECT_EQ(log.GetRedirect(), before);
    log.Log(-1);
    EXPECT_EQ(target.GetNumberOfEntries(), 1);
}

// A copied logger shares the stream of an owned file redirect; the stream is closed once, when the
// last of them goes.
TEST(Logger, CopiedFileRedirectClosesTheStreamOnce) {
    ScratchFile file("quv_logger_copy");
    std::FILE* stream = std::fopen(file.Path(), "w");
    ASSERT_NE(stream, nullptr);
    // The descriptor is noted now because the FILE pointer may not be used once closed. fcntl
    // returns -1 for a closed descriptor, provided nothing reopens the same number in between, so
    // open no other file before the last check.
    int descriptor = fileno(stream);
    auto original = std::make_unique<QUV_logger>();
    QUV_loggerFileRedirect* redirect = original->SetRedirectStream(stream, "%d|%s\n", true);
    ASSERT_NE(redirect, nullptr);
    EXPECT_EQ(redirect->GetStream(), stream);
    original->Log(-1, "first");
    QUV_logger copy(*original);
    auto* copied = dynamic_cast<QUV_loggerFileRedirect*>(copy.GetRedirect());
    ASSERT_NE(copied, nullptr);
    // The copy has its own redirect object, yet both write to one stream, which therefore has to
    // outlive whichever of them goes first.
    EXPECT_NE(copied, redirect);
    EXPECT_EQ(copied->GetStream(), stream);
    QUV_logger assigned;
    assigned = copy;
    original.reset();
    EXPECT_NE(fcntl(descriptor, F_GETFD), -1);  // still open for the copies
    copy.Log(-2, "second");
    assigned.Log(-3, "third");
    copy.SetRedirect(nullptr);
    assigned.SetRedirect(nullptr);
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);  // closed with the last copy
    EXPECT_EQ(ReadFile(file.Path()), "-1|first\n-2|second\n-3|third\n");
}

TEST(Logger, StreamRedirectThatDoesNotOwnLeavesTheStreamOpen) {
    ScratchFile file("quv_logger_stream");
    std::FILE* stream = std::fopen(file.Path(), "w");
    ASSERT_NE(stream, nullptr);
    {
        QUV_logger log;
        log.SetRedirectStream(stream, nullptr, false);
        log.Log(-5);
        // A null stream removes the current redirect and returns null, since there is no new one
        // to hand back.
        EXPECT_EQ(log.SetRedirectStream(nullptr, nullptr, false), nullptr);
        EXPECT_EQ(log.GetRedirect(), nullptr);
    }
    std::fputs("after\n", stream);  // still usable: the logger never closed it
    std::fclose(stream);
    EXPECT_EQ(ReadFile(file.Path()), "-5: NO USEFUL SAMPLES\nafter\n");
}

// Redirect formats are interpreted by the logger itself. Formats the C library would read safely
// with (int, string) give the same text as snprintf; anything else is printed as written.
TEST(Logger, RedirectFormatsMatchTheCLibraryOrStayLiteral) {
    const char* safe[] = {"%d: %s\n", "[%5d] %-8s|", "%-5i|%s", "%+d %.3s", "% d%10.2s", "%08d|%s",
                          "%.4d %s", "%%%d%%%s%%", "no conversions", "%-08d|%s", "%.0d|%s"};
    for (const char* format : safe) {
        // The last value is the smallest int, written as a subtraction because 2147483648 does not
        // fit in an int. Code 0 is formatted here like any other, although Log would ignore it.
        for (int code : {-2, 0, 7, -2147483647 - 1}) {
            char expected[256];
            std::snprintf(expected, sizeof(expected), format, code, "message");
            EXPECT_EQ(QUV_loggerFileRedirect::FormatEntry(format, code, "message"), expected)
                << format << " " << code;
        }
    }
    struct Case {
        const char* format;
        const char* text;
    };
    // The code and the message are each used at most once, and the code must come first. In "%d %d
    // %s" the first %d becomes -2, the second finds the code already used and stays literal, and
    // %s still gets the message. A huge width is left as text, so it cannot produce a huge line. A
    // null format means the default, which ends in a newline.
    const Case hostile[] = {
        {"%s %d", "%s -2"},            // the string would get the code: not honoured
        {"%n%d", "%n-2"},              {"%x %p %s", "%x %p %s"},
        {"%d %d %s", "-2 %d msg"},     {"%d %s %s", "-2 msg %s"},
        {"%99999999d", "%99999999d"},  {"%", "%"},
        {"%ld", "%ld"},                {nullptr, "-2: msg\n"},
    };
    for (const Case& c : hostile) {
        EXPECT_EQ(QUV_loggerFileRedirect::FormatEntry(c.format, -2, "msg"), c.text)
            << (c.format ? c.format : "null");
    }
}

TEST(Logger, CopyAndAssignmentTakeEntriesAndRedirect) {
    QUV_logger target;
    QUV_logger a;
    a.Log(-1, "one");
    a.Log(-2, "two");
    a.SetRedirectLogger(target);
    QUV_logger b(a);
    EXPECT_EQ(b.GetNumberOfEntries(), 2);
    EXPECT_STREQ(b.GetMessage(1), "two");
    EXPECT_TRUE(b.OwnsRedirect());
    EXPECT_NE(b.GetRedirect(), a.GetRedirect());  // cloned
    b.Log(-3);
    EXPECT_EQ(target.GetNumberOfEntries(), 1);

    QUV_logger c;
    c.Log(-9);
    // Assignment replaces what c held: its own -9 entry goes, and b's two entries and redirect
    // take its place, so the next Log raises the target's count to 2.
    c = b;
    EXPECT_EQ(c.GetNumberOfEntries(), 2);
    c.Log(-4);
    EXPECT_EQ(target.GetNumberOfEntries(), 2);
    // Self-assignment must not clear the entries before copying them.
    c = c;
    EXPECT_EQ(c.GetNumberOfEntries(), 2);

    // Redirects that target a logger follow that logger, not its copies.
    QUV_logger targetCopy(target);
    // The copy was taken when the target held two entries. This third one reaches only the
    // original, leaving 3 against 2.
    a.Log(-5);
    EXPECT_EQ(target.GetNumberOfEntries(), 3);
    EXPECT_EQ(targetCopy.GetNumberOfEntries(), 2);
}

TEST(Logger, ProcessWideLoggerWarnsOnce) {
    QUV_logger& first = QUV_errorH();
    // Other code in the process may have logged here already, so later checks compare with this
    // count instead of a fixed number. Only entry 0, the warning from the first call, has a known
    // place.
    int count = first.GetNumberOfEntries();
    ASSERT_GE(count, 1);
    EXPECT_EQ(first.GetCode(0), -1);
    EXPECT_STREQ(first.GetMessage(0), "QUV_errorH is obsolete, use QUV_network::Logger instead");
    QUV_logger& second = QUV_errorH();
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(second.GetNumberOfEntries(), count);
}

}  // namespace
