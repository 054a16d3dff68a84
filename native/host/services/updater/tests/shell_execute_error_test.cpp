// ShellExecuteW's failure codes, each said in words of its own; numbers it
// does not document as its failures are left to the system's text.

#include <korvane/updater/shell_execute_error.hpp>

#include <gtest/gtest.h>

#include <set>

namespace korvane::updater {
namespace {

TEST(ShellExecuteError, EachFailureCodeHasItsOwnText)
{
    struct Case {
        std::intptr_t code;
        char const* reason;
    };
    Case const cases[] = {
        { 0, "the system is out of memory or resources" },
        { 2, "its file was not found" },
        { 3, "the folder of its file was not found" },
        { 5, "access to its file was denied" },
        { 8, "there was not enough memory to start it" },
        { 11, "its file is not a valid Windows program" },
        { 26, "its file is in use by another program (sharing violation)" },
        { 27, "the program association of its file type is incomplete or invalid" },
        { 28, "the request to open it timed out (DDE)" },
        { 29, "the request to open it failed (DDE)" },
        { 30, "the request to open it could not be handled while other requests were (DDE busy)" },
        { 31, "no program is associated with its file type" },
        { 32, "a library it needs was not found" },
    };
    std::set<std::string> texts;
    for (auto const& c : cases) {
        auto const text = shell_execute_error_text(c.code);
        ASSERT_TRUE(text) << c.code;
        EXPECT_EQ(*text, "The installer could not be started: " + std::string(c.reason) + ". (shell error "
                + std::to_string(c.code) + ")");
        texts.insert(*text);
    }
    EXPECT_EQ(texts.size(), std::size(cases));
    for (std::intptr_t const other : { -1, 1, 4, 6, 10, 12, 25, 33, 42 })
        EXPECT_FALSE(shell_execute_error_text(other)) << other;
}

}
}
