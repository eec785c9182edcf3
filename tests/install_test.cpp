// The built file, its manual, its install and its package. MIT licence: see LICENSE.
#include "harness.hpp"

#include <dirent.h>

#include <sstream>

namespace {

using nbt::Child;
using nbt::run;
using nbt::TempDir;

// Any stat failure counts as absent, not only a missing name. Links are followed, so a dangling
// one is absent too.
bool exists(const std::string &path)
{
	struct stat st {};
	return stat(path.c_str(), &st) == 0;
}

// The lines of text that hold needle.
std::string grep(const std::string &text, const std::string &needle)
{
	// Each match gets a newline, even a last line that had none, and no match gives "". Comparing
	// the result with one full line therefore also proves that no second line matched.
	std::string found;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		if (line.find(needle) != std::string::npos)
			found += line + "\n";
	return found;
}

// Runs an installed nbdump on a small file and checks the copy.
void runs_on_a_file(const std::string &installed)
{
	TempDir dir;
	Child c;
	// The program to run is set apart from argv[0], which stays the plain name whatever the
	// install path.
	c.prog = installed;
	c.argv = {"nbdump", dir.file("f", "installed\n")};
	// Found by argument-dependent lookup, since Child lives in nbt; there is no using line for
	// spawn here.
	auto r = spawn(c);
	EXPECT_EQ(r.out, "installed\n");
	EXPECT_EQ(r.end, "exit 0");
}

TEST(Build, LoadsOnlyLibc)
{
#ifdef NBDUMP_SANITIZED
	GTEST_SKIP() << "sanitizer runtimes are linked in this build";
#endif
	auto r = run({"readelf", "-d", nbt::tool});
	ASSERT_EQ(r.end, "exit 0") << r.err;
	// Equality, not a search: a second NEEDED entry would add a line and fail the test.
	EXPECT_EQ(grep(r.out, "(NEEDED)"),
		  " 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6]\n");
}

TEST(Build, HardenedAsDistributionsBuild)
{
	// One dump serves all the marks. -W keeps long lines whole, and --dyn-syms lists the imported
	// functions that two of the marks look for.
	auto r = run(
	    {"readelf", "-W", "--file-header", "--program-headers", "--dynamic", "--dyn-syms", nbt::tool});
	ASSERT_EQ(r.end, "exit 0") << r.err;
	const std::pair<const char *, const char *> marks[] = {
		{"position-independent",
		 "Type:                              DYN (Position-Independent Executable file)"},
		{"read-only relocations", "GNU_RELRO"},
		{"immediate binding", "BIND_NOW"},
		{"stack protector", "__stack_chk_fail"},
#if defined(NBDUMP_FORTIFIED) && !defined(__clang__)
		// glibc fortifies printf only for compilers with __builtin_va_arg_pack.
		{"fortified calls", "__printf_chk"},
#endif
	};
	// EXPECT rather than ASSERT, so one run names every mark that is missing.
	for (const auto &[what, mark] : marks)
		EXPECT_NE(r.out.find(mark), std::string::npos) << what << ": no " << mark;
}

TEST(Manual, RendersWithoutWarnings)
{
	// groff exits 0 on bad macros; its warnings on standard error are the verdict.
	const std::string manual = NBDUMP_SOURCE_DIR "/man/nbdump.1";
	// -ww turns on all warnings and -z drops the formatted page.
	auto r = run({"groff", "-ww", "-z", "-man", "-Tutf8", manual});
	EXPECT_EQ(r.end, "exit 0");
	EXPECT_EQ(r.err, "");
	// The wide line and disabled hyphenation keep each message on one line, where find can match
	// it. The -P options stop the terminal driver from mixing escapes or overstrikes into the
	// text.
	auto page = run({"groff", "-man", "-Tutf8", "-P-cbou", "-rLL=400n", "-rHY=0", manual});
	for (const char *line : {"Normally I'd block, but you told me not to", "Open would block",
				 "Open failed", "Another read error", "Usage: name <filename>",
				 "Reads the content of a file, but doesn't wait for input", "Write failed"})
		EXPECT_NE(page.out.find(line), std::string::npos) << "the manual does not give: " << line;
}

TEST(Install, StagedWithDestdir)
{
	TempDir root;
	// Named, the default component keeps its list of installed files apart
	// from install_manifest.txt, which the user's own install wrote.
	auto r = run({NBDUMP_CMAKE, "--install", NBDUMP_BINARY_DIR, "--prefix", "/opt/nbdump", "--component",
		      "Unspecified"},
		     {"DESTDIR=" + root.path()});
	// Done before the assertion, so a failed install leaves no list in the build tree either.
	unlink(NBDUMP_BINARY_DIR "/install_manifest_Unspecified.txt");
	ASSERT_EQ(r.end, "exit 0") << r.out << r.err;
	// DESTDIR goes in front of the whole prefix, so /opt/nbdump lands under the temporary root.
	std::string prefix = root / "opt/nbdump";
	runs_on_a_file(prefix + "/bin/nbdump");
#ifdef NBDUMP_DEB
	EXPECT_TRUE(exists(prefix + "/share/man/man1/nbdump.1.gz"));
	EXPECT_TRUE(exists(prefix + "/share/doc/nbdump/changelog.gz"));
#else
	EXPECT_TRUE(exists(prefix + "/share/man/man1/nbdump.1"));
	EXPECT_TRUE(exists(prefix + "/share/doc/nbdump/LICENSE"));
#endif
	EXPECT_TRUE(exists(prefix + "/share/doc/nbdump/copyright"));
}

#ifdef NBDUMP_DEB
// The package the build made, or "" if there is none.
std::string package()
{
	std::string deb;
	DIR *d = opendir(NBDUMP_BINARY_DIR);
	if (d == nullptr)
		nbt::die(NBDUMP_BINARY_DIR);
	// The closing underscore ends the version: with 1.2, a package of 1.2.1 does not match.
	const std::string stem = "nbdump_" NBDUMP_VERSION "_";
	while (const dirent *e = readdir(d)) {
		std::string name = e->d_name;
		if (name.rfind(stem, 0) == 0 && name.ends_with(".deb"))
			deb = NBDUMP_BINARY_DIR "/" + name;
	}
	closedir(d);
	return deb;
}

// What dpkg-gencontrol would give as Installed-Size for the tree at root:
// a KiB for each directory, each file's size in KiB rounded up.
long installed_size(const std::string &root)
{
	// Static because nftw takes a plain function pointer: the lambda may capture nothing, yet can
	// still use a static. It outlives the call, hence the reset below.
	static long kib;
	kib = 0;
	nftw(
	    root.c_str(),
	    [](const char *, const struct stat *st, int type, FTW *) {
		    // An empty file adds 0, 1 or 1024 bytes add 1, and 1025 add 2. Anything that is not a
		    // regular file adds 1, the root directory included. Returning 0 keeps the walk going.
		    kib += type == FTW_F ? (st->st_size + 1023) / 1024 : 1;
		    return 0;
	    },
	    16, FTW_PHYS);
	return kib;
}

TEST(Package, UnpacksAndRuns)
{
	std::string deb = package();
	ASSERT_FALSE(deb.empty()) << "no package: build it before testing it";

	TempDir root;
	auto r = run({"dpkg-deb", "-x", deb, root.path()});
	ASSERT_EQ(r.end, "exit 0") << r.err;
	runs_on_a_file(root / "usr/bin/nbdump");
	for (const char *piece : {"usr/share/man/man1/nbdump.1.gz", "usr/share/doc/nbdump/copyright",
				  "usr/share/doc/nbdump/changelog.gz"})
		EXPECT_TRUE(exists(root / piece)) << piece;
	// Asked for a single field, dpkg-deb prints the bare value; asked for several, as below, it
	// puts the name before each, which the grep calls rely on. The run above wrote its input to a
	// directory of its own, so the tree measured is just what was unpacked.
	auto size = run({"dpkg-deb", "--field", deb, "Installed-Size"});
	EXPECT_EQ(size.out, std::to_string(installed_size(root.path())) + "\n");

	auto fields =
	    run({"dpkg-deb", "--field", deb, "Package", "Version", "Section", "Priority", "Depends"});
	EXPECT_EQ(grep(fields.out, "Version:"), "Version: " NBDUMP_VERSION "\n");
	EXPECT_EQ(grep(fields.out, "Section:"), "Section: utils\n");
	// Only the start is matched, as the minimum version depends on the libc built against.
	EXPECT_NE(grep(fields.out, "Depends: libc6 (>= "), "")
	    << "no Depends on libc6; CPack computes it with dpkg-shlibdeps, from dpkg-dev:\n"
	    << fields.out;
}

TEST(Package, ModesAndOwnersAsDebianGivesThem)
{
	std::string deb = package();
	ASSERT_FALSE(deb.empty()) << "no package: build it before testing it";
	auto r = run({"dpkg-deb", "--contents", deb});
	ASSERT_EQ(r.end, "exit 0") << r.err;
	std::istringstream in(r.out);
	int entries = 0;
	// Each entry is six blank-separated words, so the loop takes one entry per turn and stops when
	// a full set cannot be read.
	for (std::string mode, owner, size, day, time, path;
	     in >> mode >> owner >> size >> day >> time >> path;) {
		SCOPED_TRACE(path);
		entries++;
		if (path.ends_with("/"))
			EXPECT_EQ(mode, "drwxr-xr-x");
		else if (path == "./usr/bin/nbdump")
			EXPECT_EQ(mode, "-rwxr-xr-x");
		else
			EXPECT_EQ(mode, "-rw-r--r--");
		EXPECT_EQ(owner, "root/root");
	}
	// With no entries parsed, the loop would check nothing and pass; this floor makes that a
	// failure.
	EXPECT_GE(entries, 5) << r.out;
}
#endif

} // namespace
