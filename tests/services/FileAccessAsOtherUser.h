#pragma once

// For as long as it lives, file access on the calling thread obeys permission bits: as
// root the thread's file-system user becomes "nobody" (only this thread, only file
// checks), otherwise nothing changes. Lets permission failures be tested under root.
class FileAccessAsOtherUser
{
public:
    FileAccessAsOtherUser();
    ~FileAccessAsOtherUser();
    FileAccessAsOtherUser(const FileAccessAsOtherUser&) = delete;
    FileAccessAsOtherUser& operator=(const FileAccessAsOtherUser&) = delete;

private:
    bool m_switched = false;
};
