/*
 * Throws one failure of each kind, keeps it as an exception_ptr and checks what ReportUncaught
 * writes to standard error and what advice it returns.
 */
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <functional>

TEST(Exception, AnUncaughtFailureIsLoggedWholeAndItsAdviceComesBack)
{
    const struct {
        const char* what;
        std::function<void()> fail;
        std::string advice;
        std::vector<std::string> logged; // each in the error line
    } cases[] = {
        {"advised", [] { QUENLO_THROW_ADVISED("The file x.png is damaged", "Replace x.png."); }, "Replace x.png.",
         {"ERROR: UNCAUGHT EXCEPTION: ", "The file x.png is damaged", "ExceptionTest.cpp"}},
        {"engine error without advice", [] { QUENLO_THROW("no window"); }, "", {"no window", "ExceptionTest.cpp"}},
        {"standard", [] { throw std::runtime_error("out of range"); }, "", {"ERROR: UNCAUGHT EXCEPTION: out of range"}},
        {"anything else", [] { throw 42; }, "", {"ERROR: !!BIG OUCH!! UNKNOWN EXCEPTION OCCURRED"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::exception_ptr failure;
        try {
            c.fail();
        } catch (...) {
            // Keeps the exception alive beyond the catch block, so it can be reported after the
            // block has ended.
            failure = std::current_exception();
        }
        testing::internal::CaptureStderr();
        const std::string advice = quenlo::ReportUncaught(failure);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(advice, c.advice);
        for (const std::string& part : c.logged)
            EXPECT_NE(err.find(part), std::string::npos) << err;
        // An empty string is found in every text, so a case without advice searches for a control
        // character that the report does not contain.
        EXPECT_EQ(err.find(c.advice.empty() ? "\x01" : c.advice), std::string::npos) << "the advice is the caller's to say";
    }
}
