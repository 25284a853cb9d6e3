/*
 * Drops the calling thread's file-system user only under root; destroy the object on that same
 * thread.
 */
#include "FileAccessAsOtherUser.h"

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

} // namespace

FileAccessAsOtherUser::FileAccessAsOtherUser()
{
    if (::geteuid() == 0) {
        ::setfsuid(kNobody);
        m_switched = true;
    }
}

FileAccessAsOtherUser::~FileAccessAsOtherUser()
{
    if (m_switched) ::setfsuid(0);
}
