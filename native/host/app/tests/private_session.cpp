// Start-up tests run the real services: each test process gets a runtime and
// configuration folder of its own, so copies running side by side (ctest -j)
// never meet through the instance lock, and no test reads or writes the
// user's window-state file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateSession final : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-app-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        std::filesystem::create_directory(m_root / "config");
        ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
};

[[maybe_unused]] auto* const private_session = ::testing::AddGlobalTestEnvironment(new PrivateSession);

}
