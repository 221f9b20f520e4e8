#pragma once
// Host of the child process that runs automatic ballooning away from the GUI process.
#include <atomic>

namespace controllers::bullage_processus {

// The process switch: on, ballooning runs in the child process when it is available.
inline std::atomic<bool> ACTIF{true};

class ProcessusBullage {
public:
    // The single host, created on first use and kept for the life of the application.
    static ProcessusBullage& instance();

    // True when the child process runs; false when it could not be started (logged with its stack).
    bool demarrer();

private:
    ProcessusBullage() = default;
};

}  // namespace controllers::bullage_processus
