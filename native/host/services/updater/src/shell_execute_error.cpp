/*
 * Turns the small result codes with which ShellExecuteW reports a failed start into a sentence for
 * the user. The Windows launcher asks here first and falls back to the system's own message text
 * when it gets no value.
 */
#include <korvane/updater/shell_execute_error.hpp>

namespace korvane::updater {

std::optional<std::string> shell_execute_error_text(std::intptr_t result)
{
    char const* reason = nullptr;
    switch (result) {
    case 0:
        reason = "the system is out of memory or resources";
        break;
    case 2: // ERROR_FILE_NOT_FOUND, SE_ERR_FNF
        reason = "its file was not found";
        break;
    case 3: // ERROR_PATH_NOT_FOUND, SE_ERR_PNF
        reason = "the folder of its file was not found";
        break;
    case 5: // SE_ERR_ACCESSDENIED
        reason = "access to its file was denied";
        break;
    case 8: // SE_ERR_OOM
        reason = "there was not enough memory to start it";
        break;
    case 11: // ERROR_BAD_FORMAT
        reason = "its file is not a valid Windows program";
        break;
    case 26: // SE_ERR_SHARE
        reason = "its file is in use by another program (sharing violation)";
        break;
    case 27: // SE_ERR_ASSOCINCOMPLETE
        reason = "the program association of its file type is incomplete or invalid";
        break;
    case 28: // SE_ERR_DDETIMEOUT
        reason = "the request to open it timed out (DDE)";
        break;
    case 29: // SE_ERR_DDEFAIL
        reason = "the request to open it failed (DDE)";
        break;
    case 30: // SE_ERR_DDEBUSY
        reason = "the request to open it could not be handled while other requests were (DDE busy)";
        break;
    case 31: // SE_ERR_NOASSOC
        reason = "no program is associated with its file type";
        break;
    case 32: // SE_ERR_DLLNOTFOUND
        reason = "a library it needs was not found";
        break;
    default:
        // Leaving here for a code without a text keeps reason non-null below; a case that set no
        // reason would build a std::string from a null pointer.
        return std::nullopt;
    }
    // The reasons are clauses about the installer without a full stop: 5 gives "The installer
    // could not be started: access to its file was denied. (shell error 5)".
    return "The installer could not be started: " + std::string(reason) + ". (shell error " + std::to_string(result) + ")";
}

}
