// The built file: what it loads, what its flags promise, and its install. MIT licence: see LICENSE.
#include "harness.hpp"

#include <iostream>
#include <regex>

namespace {

using nbt::run;
using nbt::TempDir;

bool exists(const std::string &path)
{
	struct stat st {};
	return stat(path.c_str(), &st) == 0;
}

// The last match of re in text, or "" where there is none.
std::string last_match(const std::string &text, const std::string &re)
{
	std::string found;
	const std::regex r(re);
	for (auto it = std::sregex_iterator(text.begin(), text.end(), r); it != std::sregex_iterator(); ++it)
		found = it->str();
	return found;
}

std::vector<std::string> all_matches(const std::string &text, const std::string &re, size_t group)
{
	std::vector<std::string> found;
	const std::regex r(re);
	for (auto it = std::sregex_iterator(text.begin(), text.end(), r); it != std::sregex_iterator(); ++it)
		found.push_back((*it)[group].str());
	return found;
}

std::string readelf(const std::vector<std::string> &options)
{
	std::vector<std::string> argv = {"readelf", "-W"};
	argv.insert(argv.end(), options.begin(), options.end());
	argv.push_back(nbt::tool);
	auto r = run(argv);
	if (r.end != "exit 0")
		throw std::runtime_error("readelf: " + r.err);
	return r.out;
}

TEST(Build, LoadsOnlyLibcAndTheLoader)
{
#ifdef NBDUMP_SANITIZED
	GTEST_SKIP() << "sanitizer runtimes are linked in this build";
#endif
	// The loader is whatever this binary names as its interpreter.
	auto segments = readelf({"--program-headers"});
	if (segments.find("program interpreter") == std::string::npos)
		GTEST_SKIP() << "a static binary (no program interpreter): it loads no library";
	auto loader = last_match(segments, R"([^/\]]+(?=\]))");
	auto dynamic = readelf({"--dynamic"});
	auto needed = all_matches(dynamic, R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])", 1);
	int libc = 0;
	for (const auto &lib : needed) {
		if (std::regex_match(lib, std::regex(R"(libc\.so(\.[0-9]+)?)")))
			libc++;
		else
			EXPECT_EQ(lib, loader) << "needs more than libc and the dynamic loader";
	}
	EXPECT_EQ(libc, 1) << dynamic;
}

// The command that compiled the tool, as the build recorded it, up to its
// output and input; and the directory it ran in.
struct Command {
	std::string dir;
	std::string flags;
};

std::string json_string(const std::string &json, const std::string &key)
{
	size_t at = json.find("\"" + key + "\": \"");
	if (at == std::string::npos)
		return "";
	std::string s;
	for (size_t i = at + key.size() + 5; i < json.size() && json[i] != '"'; i++)
		s += json[i] == '\\' ? json[++i] : json[i];
	return s;
}

Command compile_command(const std::string &build_dir)
{
	auto json = nbt::read_file(build_dir + "/compile_commands.json");
	size_t at = json.find("src/main.cpp\"");
	if (at == std::string::npos)
		throw std::runtime_error(build_dir + "/compile_commands.json has no entry for src/main.cpp");
	auto entry = json.substr(json.rfind('{', at));
	entry = entry.substr(0, entry.find('}'));
	auto cmd = json_string(entry, "command");
	return {json_string(entry, "directory"), cmd.substr(0, cmd.find(" -o "))};
}

// A function in which each protection leaves a mark: an array for the
// canary, a frame of many pages for the stack-clash probes, and calls
// whose sizes the fortified headers check.
const char *const probe_source = R"(#include <cstdio>
#include <cstring>
void use(char *);
int probe(const char *s, std::size_t n)
{
	char big[1 << 16];
	char small[8];
	std::memcpy(small, s, n);
	use(small);
	use(big);
	return std::printf("%s", s);
}
)";

class Probe {
public:
	explicit Probe(Command cmd) : cmd_(std::move(cmd)) { dir_.file("probe.cpp", probe_source); }
	// The probe's code, compiled as the tool was, with extra flags last;
	// "" if the compiler refuses them or warns.
	std::string code(const std::string &extra) const
	{
		auto r = run({"sh", "-c",
			      "cd \"$1\" && " + cmd_.flags + " " + extra +
				  " -g0 -S -o \"$2/probe.s\" \"$2/probe.cpp\"",
			      "sh", cmd_.dir, dir_.path()});
		if (r.end != "exit 0" || !r.err.empty())
			return "";
		return nbt::read_file(dir_ / "probe.s");
	}

private:
	Command cmd_;
	TempDir dir_;
};

// Whether the given flags choose for this feature: "on", "off" or "".
std::string given(const std::string &flags, const std::string &on_re, const std::string &off_re)
{
	auto last = last_match(" " + flags + " ", "(" + on_re + ")|(" + off_re + ")");
	if (last.empty())
		return "";
	return std::regex_search(last, std::regex(off_re)) ? "off" : "on";
}

TEST(Build, CarriesWhatItsFlagsAskFor)
{
	if (!NBDUMP_BUILT)
		GTEST_SKIP() << "testing an installed nbdump, whose build flags are not this tree's";
	const std::string cxxflags = NBDUMP_GIVEN_CXXFLAGS;
	const std::string ldflags = NBDUMP_GIVEN_LDFLAGS;
	auto cmd = compile_command(NBDUMP_BINARY_DIR);
	Probe probe(cmd);
	auto as_built = probe.code("");
	ASSERT_NE(as_built, "") << "the tool's own compile command fails on the probe: " << cmd.flags;
	auto optimised = last_match(" " + cmd.flags, " -O[^ ]*");
	std::string report;

	// Each mark is carried where the probe's code changes when the
	// feature is forced off; the project asks for it unless the packager chose.
	struct Feature {
		const char *name;
		std::string flag; // the project's, tried on its own
		std::string off;  // forces it off
		std::string on_re, off_re;
		bool needs_optimiser;
	};
	const Feature features[] = {
	    {"stack protector", "-fstack-protector-strong", "-fno-stack-protector", " -fstack-protector[^ ]*",
	     " -fno-stack-protector ", false},
	    {"stack-clash protection", "-fstack-clash-protection", "-fno-stack-clash-protection",
	     " -fstack-clash-protection ", " -fno-stack-clash-protection ", false},
	    {"fortified calls", "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2", "-U_FORTIFY_SOURCE",
	     " -D_FORTIFY_SOURCE=[1-9]", " -U_FORTIFY_SOURCE | -D_FORTIFY_SOURCE=0", true},
	};
	for (const auto &f : features) {
		SCOPED_TRACE(f.name);
		bool carried = probe.code(f.off) != as_built;
		auto choice = given(cxxflags, f.on_re, f.off_re);
		bool possible = !f.needs_optimiser || (!optimised.empty() && optimised != " -O0");
		if (choice.empty() && NBDUMP_HARDENING && possible)
			choice = probe.code(f.flag).empty() ? "" : "on";
		if (choice == "on" && possible) {
			EXPECT_TRUE(carried) << "asked for, not carried; the command was " << cmd.flags;
		} else if (choice == "off" || !possible) {
			EXPECT_FALSE(carried) << "carried, not asked for; the command was " << cmd.flags;
		}
		report += std::string(f.name) + (carried ? ": yes" : ": NO") +
			  (carried || possible ? "" : " (the flags ask for no optimiser)") + "; ";
	}

	// Whole-binary marks, which no change to the code can take away.
	auto header = readelf({"--file-header"});
	auto segments = readelf({"--program-headers"});
	auto dynamic = readelf({"--dynamic"});
	const bool has_dynamic = dynamic.find("There is no dynamic section") == std::string::npos;
	const std::string all = cxxflags + " " + ldflags;
	struct Mark {
		const char *name;
		bool carried;
		std::string choice;
	};
	auto pie = given(all, " -static-pie | -pie ", " -static | -no-pie ");
	auto relro = given(ldflags, "-z,?relro", "-z,?norelro");
	auto now = given(ldflags, "-z,?now", "-z,?lazy");
	const Mark marks[] = {
	    {"position-independent",
	     header.find("Type:") != std::string::npos && header.find("DYN ") != std::string::npos,
	     pie.empty() && NBDUMP_HARDENING ? "on" : pie},
	    {"read-only relocations", segments.find("GNU_RELRO") != std::string::npos,
	     relro.empty() && NBDUMP_HARDENING ? "on" : relro},
	    {"immediate binding",
	     dynamic.find("BIND_NOW") != std::string::npos || dynamic.find(" NOW") != std::string::npos,
	     !has_dynamic		       ? ""
	     : now.empty() && NBDUMP_HARDENING ? "on"
					       : now},
	};
	for (const auto &m : marks) {
		SCOPED_TRACE(m.name);
		if (m.choice == "on") {
			EXPECT_TRUE(m.carried) << "asked for, not carried";
		} else if (m.choice == "off") {
			EXPECT_FALSE(m.carried) << "carried, not asked for";
		}
		report += std::string(m.name) + (m.carried ? ": yes" : ": NO") + "; ";
	}
	std::cout << "hardening: " << report << "\n";
}

TEST(Build, PlainConfigureIsAFortifiedRelease)
{
	// The README's plain build: no type, no flags from the environment.
	TempDir dir;
	auto r = run({"env", "-u", "CXXFLAGS", "-u", "CPPFLAGS", "-u", "LDFLAGS", NBDUMP_CMAKE, "-S",
		      NBDUMP_SOURCE_DIR, "-B", dir.path(), "-DBUILD_TESTING=OFF"});
	ASSERT_EQ(r.end, "exit 0") << r.out << r.err;
	auto cmd = compile_command(dir.path());
	auto optimised = last_match(" " + cmd.flags, " -O[^ ]*");
	EXPECT_NE(optimised, "") << cmd.flags;
	EXPECT_NE(optimised, " -O0") << cmd.flags;
	EXPECT_NE(cmd.flags.find("-D_FORTIFY_SOURCE="), std::string::npos) << cmd.flags;
}

TEST(Manual, RendersWithoutWarnings)
{
	// groff exits 0 on bad macros; its warnings on standard error are the verdict.
	const std::string manual = NBDUMP_SOURCE_DIR "/man/nbdump.1";
	auto r = run({"groff", "-ww", "-z", "-man", "-Tutf8", manual});
	EXPECT_EQ(r.end, "exit 0");
	EXPECT_EQ(r.err, "");
	auto page = run({"groff", "-man", "-Tutf8", "-P-cbou", "-rLL=400n", "-rHY=0", manual});
	for (const char *line : {"Normally I'd block, but you told me not to", "Open would block",
				 "Open failed", "Another read error", "Usage: name <filename>",
				 "Reads the content of a file, but doesn't wait for input", "Write failed"})
		EXPECT_NE(page.out.find(line), std::string::npos) << "the manual does not give: " << line;
	// The version stands in its header, and the package's changelog agrees.
	EXPECT_NE(nbt::read_file(manual).find("\n.TH NBDUMP 1 "), std::string::npos);
	EXPECT_NE(nbt::read_file(manual).find(" \"nbdump " NBDUMP_VERSION "\" "), std::string::npos);
	// The release tarball leaves the packaging out.
	const std::string changelog = NBDUMP_SOURCE_DIR "/debian/changelog";
	if (exists(changelog)) {
		EXPECT_EQ(nbt::read_file(changelog).rfind("nbdump (" NBDUMP_VERSION "-", 0), 0U);
	}
}

TEST(Install, StagedWithDestdir)
{
	TempDir root;
	// Named, the default component keeps its list of installed files apart
	// from install_manifest.txt, which the user's own install wrote.
	auto r = run({NBDUMP_CMAKE, "--install", NBDUMP_BINARY_DIR, "--prefix", "/opt/nbdump", "--component",
		      "Unspecified"},
		     {"DESTDIR=" + root.path()});
	unlink(NBDUMP_BINARY_DIR "/install_manifest_Unspecified.txt");
	ASSERT_EQ(r.end, "exit 0") << r.out << r.err;
	std::string prefix = root / "opt/nbdump";
	nbt::Child c;
	c.prog = prefix + "/bin/nbdump";
	c.argv = {"nbdump", root.file("f", "installed\n")};
	auto ran = spawn(c);
	EXPECT_EQ(ran.out, "installed\n");
	EXPECT_EQ(ran.end, "exit 0");
	EXPECT_TRUE(exists(prefix + "/share/man/man1/nbdump.1"));
	EXPECT_TRUE(exists(prefix + "/share/doc/nbdump/LICENSE"));
	EXPECT_FALSE(exists(prefix + "/share/doc/nbdump/copyright")) << "a packager's tools write that";
}

} // namespace
