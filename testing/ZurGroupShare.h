// ZurGroupShare.h - a folder shared with another user's group, for the tests
// that plant files as that user where every user's write is refused.
#ifndef ZUR_TESTING_ZURGROUPSHARE_H
#define ZUR_TESTING_ZURGROUPSHARE_H

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zurtest {

// Lets uid 65534 make entries in folder through its group: the folder's
// group becomes 65534 and its mode 01775 (its group may write it, with the
// sticky bit), as an administrator shares a folder with the users it
// trusts.  For the folders that refuse every user's write with the sticky
// bit too (an instance folder), where a test plants as another user
// (plantAsOtherUser runs with gid 65534).  Needs root; 0 when done, else -1
// with errno.
inline int shareWithOtherUsersGroup(const std::string& folder) {
    if (chown(folder.c_str(), static_cast<uid_t>(-1), 65534) != 0) return -1;
    return chmod(folder.c_str(), 01775);
}

}  // namespace zurtest

#endif
