/*
 * Guards a program name with an owned mutex object: a non-null mutex_ means that the lock is held.
 */
#include "core/SingleInstance.h"

#include "platform/ipc/ipc.h"

namespace core {

CSingleInstance::CSingleInstance() = default;

CSingleInstance::~CSingleInstance() { Close(); }

BOOL CSingleInstance::Create(const char* name) {
    Close();
    if (name == nullptr) return 0;
    auto mutex = std::make_unique<ipc::NamedMutex>(name);
    // A mutex that was not obtained is destroyed on return and never reaches mutex_.
    if (mutex->TryLock() != ipc::Status::kOk) return 0;
    mutex_ = std::move(mutex);
    return 1;
}

BOOL CSingleInstance::Close() {
    if (!mutex_) return 0;
    mutex_.reset();  // the destructor lets the mutex go
    return 1;
}

}  // namespace core
