/*
 * Finds the configuration folder on Windows by appending the identifier, read as UTF-8, to the
 * user's roaming application-data folder.
 */
#include <korvane/window_state/window_state.hpp>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace korvane::window_state {

namespace {

class RoamingKnownFolders final : public KnownFolders {
public:
    Result<std::filesystem::path> config_folder(std::string const& identifier) const override
    {
        PWSTR folder = nullptr;
        auto const result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
        if (FAILED(result)) {
            // The shell asks for this pointer to be freed even when the call fails, and freeing
            // null does nothing.
            CoTaskMemFree(folder);
            return make_error("the roaming application-data folder is not known");
        }
        std::filesystem::path path(folder);
        CoTaskMemFree(folder);
        return path / std::filesystem::u8path(identifier);
    }
};

}

std::unique_ptr<KnownFolders> make_known_folders() { return std::make_unique<RoamingKnownFolders>(); }

}
