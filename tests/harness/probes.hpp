// What this machine lets a test do: /proc, another user, programs in
// TMPDIR, a program on PATH; each a reason to skip, or "". MIT licence: see
// LICENSE.
#pragma once

#include "files.hpp"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>

// Set when the tool and the tests are built with AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define NBDUMP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NBDUMP_SANITIZED 1
#endif
#endif

namespace nbt {

// Without /proc (some chroots), /dev/stdin leads nowhere and no
// descriptor can be traced back to its path.
bool no_proc();

// Why /dev/stdin cannot be opened by path here, or "".
std::string no_dev_stdin();

inline constexpr uid_t nobody = 65534;

// Why no ordinary user, held to file modes, can run a case here, or "".
// Where euid 0 is not real root (fakeroot, a user namespace) the drop to
// uid 65534 fails or changes nothing; cases that need one skip then.
std::string no_ordinary_user(const TempDir &dir);

// Why no program copied into dir can run, or "": TMPDIR on a filesystem
// mounted noexec, as hardened systems mount /tmp.
std::string no_exec(const TempDir &dir);

// Whether name is a program on PATH.
bool on_path(const std::string &name);

// A test that needs a program this machine lacks skips, naming it: the
// suite judges the tool, and a missing test tool is the machine's.
#define SKIP_UNLESS_INSTALLED(program)                                                                       \
	if (!nbt::on_path(program))                                                                          \
	GTEST_SKIP() << (program) << " is not installed here"

} // namespace nbt
