// The manual: how it renders, what it says, and that it fits a terminal; the
// loops' cases run its command lines (loops_test.cpp). MIT licence: see LICENSE.
#include "harness.hpp"

#include <regex>

namespace {

using nbt::Result;

const std::string manual_path = NBDUMP_SOURCE_DIR "/man/nbdump.1";

TEST(Manual, RendersWithoutWarnings)
{
	SKIP_UNLESS_INSTALLED("groff");
	// groff exits 0 on bad macros; its warnings on standard error are the verdict.
	EXPECT_EQ(nbt::run({"groff", "-ww", "-z", "-man", "-Tutf8", manual_path}),
		  (Result{"", "", "exit 0"}));
	auto page = nbt::run({"groff", "-man", "-Tutf8", "-P-cbou", "-rLL=400n", "-rHY=0", manual_path});
	for (const char *text : {"Normally I'd block, but you told me not to", "Open would block",
				 "Open failed", "Another read error", "Usage: name <filename>",
				 "Reads the content of a file, but doesn't wait for input", "Write failed"})
		EXPECT_NE(page.out.find(text), std::string::npos) << "the manual does not give: " << text;
}

TEST(Manual, SaysTheVersionAsEverythingElse)
{
	// CMakeLists.txt holds the version; the manual's footer, NEWS and the
	// package's changelog say the same. The release tarball has no debian/.
	EXPECT_NE(nbt::read_file(manual_path).find("\n.TH NBDUMP 1 "), std::string::npos);
	EXPECT_NE(nbt::read_file(manual_path).find(" \"nbdump " NBDUMP_VERSION "\" "), std::string::npos);
	EXPECT_EQ(nbt::read_file(NBDUMP_SOURCE_DIR "/NEWS").rfind("nbdump " NBDUMP_VERSION " (", 0), 0U);
	const std::string changelog = NBDUMP_SOURCE_DIR "/debian/changelog";
	if (access(changelog.c_str(), F_OK) == 0) {
		EXPECT_EQ(nbt::read_file(changelog).rfind("nbdump (" NBDUMP_VERSION "-", 0), 0U);
	}
}

TEST(Manual, FitsEightyColumns)
{
	SKIP_UNLESS_INSTALLED("groff");
	// As man shows it on an 80-column terminal, where whatis shows its NAME
	// line whole; the examples are not refilled.
	auto page = nbt::run({"groff", "-man", "-Tutf8", "-P-cbou", "-rLL=80n", manual_path});
	ASSERT_EQ(page.end, "exit 0") << page.err;
	std::istringstream in(page.out);
	for (std::string l; std::getline(in, l);) {
		// Characters, not bytes: a UTF-8 character has one byte that is not 10xxxxxx.
		size_t width = 0;
		for (char c : l)
			if ((static_cast<unsigned char>(c) & 0xc0U) != 0x80U)
				width++;
		EXPECT_LE(width, 80U) << l;
	}
	// The line below .SH NAME, as whatis shows it.
	auto man = nbt::read_file(manual_path);
	auto at = man.find("\n.SH NAME\n") + 10;
	auto name = std::regex_replace(man.substr(at, man.find('\n', at) - at), std::regex(R"(\\-)"), "-");
	EXPECT_LE(std::string("nbdump (1)           ").size() + name.size() - std::string("nbdump ").size(),
		  80U)
	    << name;
}

} // namespace
