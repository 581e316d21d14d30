// Whether another instance of a program runs: a named mutex taken without waiting.
//
// The mutex is the user's (the processes of one user share it; see platform/ipc/ipc.h). It is
// held from a successful Create until Close or the guard's destruction; when the holding process
// ends without Close, also when it is killed, the mutex is free again for the next Create.
#pragma once

#include <memory>

#include "platform/com/com.h"

namespace ipc {
class NamedMutex;
}

namespace core {

class CSingleInstance {
public:
    CSingleInstance();
    virtual ~CSingleInstance();  // Close
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Lets go of a mutex held before, then takes the mutex of name without waiting. 1 when it
    // is now held; 0 when another holder has it (another process, or another guard of this
    // process) and also when it cannot be made (no name, a name too long for its lock file, no
    // usable per-user folder): a caller takes 0 to mean that another instance runs.
    virtual BOOL Create(const char* name);

    // Lets go of the held mutex: 1, or 0 when nothing was held.
    BOOL Close();

private:
    std::unique_ptr<ipc::NamedMutex> mutex_;
};

}  // namespace core
