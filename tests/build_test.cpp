// The built file: what it loads, what its flags promise, and its install. MIT licence: see LICENSE.
#include "harness.hpp"

#include <iostream>
#include <map>
#include <regex>

namespace {

using nbt::run;
using nbt::TempDir;

// Where the suite tests an installed nbdump, the source tree's build,
// manual and install rules are not what it was given to judge.
#define SKIP_IF_INSTALLED()                                                                                  \
	if (!NBDUMP_BUILT)                                                                                   \
	GTEST_SKIP() << "testing an installed nbdump, not this tree's build"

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
	std::string file;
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
	return {json_string(entry, "directory"), cmd.substr(0, cmd.find(" -o ")), json_string(entry, "file")};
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

// One line of the build's flags.txt: a decision of cmake/hardening.cmake.
struct Decision {
	std::string feature, kind, cls, on, off, decision, flags;
};

std::vector<Decision> decisions()
{
	std::vector<Decision> v;
	std::istringstream in(nbt::read_file(NBDUMP_BINARY_DIR "/flags.txt"));
	for (std::string l; std::getline(in, l);) {
		std::vector<std::string> f;
		for (size_t at = 0; at <= l.size();) {
			size_t tab = std::min(l.find('\t', at), l.size());
			f.push_back(l.substr(at, tab - at));
			at = tab + 1;
		}
		if (f.size() != 7)
			throw std::runtime_error("flags.txt: " + l);
		v.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
	}
	return v;
}

// line padded so that every word has a space of its own on either side.
std::string spaced(const std::string &line)
{
	return " " + std::regex_replace(line, std::regex(" "), "  ") + " ";
}

// line without one copy of each of these words.
std::string without(std::string line, const std::string &flags)
{
	line = spaced(line);
	for (const auto &w : nbt::words(flags))
		if (auto at = line.find(" " + w + " "); at != std::string::npos)
			line.erase(at, w.size() + 2);
	return line;
}

// "on", "off" or "": which of the two the last match in line is.
std::string last_choice(const std::string &line, const std::string &on, const std::string &off)
{
	auto last = last_match(spaced(line), "(" + on + ")|(" + off + ")");
	if (last.empty())
		return "";
	return std::regex_search(last, std::regex(off)) ? "off" : "on";
}

// The jump slots of a PLT in file: the calls that go through it.
size_t plt_calls(const std::string &file)
{
	auto r = run({"readelf", "-W", "-r", file});
	if (r.end != "exit 0")
		throw std::runtime_error("readelf: " + r.err);
	return all_matches(r.out, "_JUMP_SLOT", 0).size();
}

TEST(Build, CarriesWhatItsFlagsAskFor)
{
	SKIP_IF_INSTALLED();
	// What the packager asked is read from the commands that really
	// built the tool, less the flags the project says it added.
	auto cmd = compile_command(NBDUMP_BINARY_DIR);
	const std::string link = nbt::read_file(NBDUMP_BINARY_DIR "/CMakeFiles/nbdump.dir/link.txt");
	ASSERT_NE(link, "") << "no link command for the tool in the build tree";
	Probe probe(cmd);
	auto as_built = probe.code("");
	ASSERT_NE(as_built, "") << "the tool's own compile command fails on the probe: " << cmd.flags;
	auto optimised = last_match(spaced(cmd.flags), " -O[^ ]*");
	const bool can_fortify = !optimised.empty() && optimised != " -O0";

	// The tool built again with extra flags last; its PLT's calls.
	TempDir dir;
	auto rebuilt_plt = [&](const std::string &extra) {
		std::string obj = "CMakeFiles/nbdump.dir/src/main.cpp.o";
		std::string relink = link.substr(0, link.find('\n'));
		relink.replace(relink.find(obj), obj.size(), "\"$2/main.o\"");
		relink.replace(relink.find(" -o nbdump"), 10, " -o \"$2/nbdump\"");
		auto r = run(
		    {"sh", "-c",
		     "cd \"$1\" && " + cmd.flags + " " + extra + " -c -o \"$2/main.o\" \"$3\" && " + relink,
		     "sh", cmd.dir, dir.path(), cmd.file});
		if (r.end != "exit 0")
			throw std::runtime_error("the tool does not build again: " + r.err);
		return plt_calls(dir / "nbdump");
	};
	// Each feature's mark, as a value that changes when it is carried.
	auto dynamic = readelf({"--dynamic"});
	auto marks = [&](const std::string &feature, const std::string &extra) -> std::string {
		if (feature == "stack-protector" || feature == "stack-clash" || feature == "fortify")
			return probe.code(extra);
		if (feature == "no-plt")
			return extra.empty() ? std::to_string(plt_calls(nbt::tool))
					     : std::to_string(rebuilt_plt(extra));
		auto has = [](const std::string &text, const char *word) {
			return text.find(word) != std::string::npos ? "1" : "0";
		};
		if (feature == "pie")
			return has(readelf({"--file-header"}), "DYN ");
		if (feature == "relro")
			return has(readelf({"--program-headers"}), "GNU_RELRO");
		return has(dynamic, "BIND_NOW") == std::string("1") ? "1" : has(dynamic, " NOW");
	};
	// What forces each feature of the code off; a mark of the whole binary is "1" or "0".
	const std::map<std::string, std::string> off = {
	    {"stack-protector", "-fno-stack-protector"},
	    {"stack-clash", "-fno-stack-clash-protection"},
	    {"fortify", "-U_FORTIFY_SOURCE"},
	    {"no-plt", "-fplt"},
	    {"pie", ""},
	    {"relro", ""},
	    {"now", ""},
	};
	const bool has_dynamic = dynamic.find("There is no dynamic section") == std::string::npos;

	std::string report;
	auto ds = decisions();
	ASSERT_EQ(ds.size(), off.size()) << "flags.txt names other features than this test knows";
	for (const auto &d : ds) {
		SCOPED_TRACE(d.feature + ", decided: " + d.decision);
		const std::string line = d.kind == "COMPILE" ? cmd.flags : link;
		if (d.decision == "project") {
			for (const auto &w : nbt::words(d.flags)) {
				EXPECT_NE(spaced(line).find(" " + w + " "), std::string::npos)
				    << "the project's " << w << " is not in the command: " << line;
			}
		}
		auto asked =
		    last_choice(d.decision == "project" ? without(line, d.flags) : line, d.on, d.off);
		EXPECT_EQ(d.decision == "packager", !asked.empty())
		    << "the packager's flags choose " << (asked.empty() ? "nothing" : asked)
		    << " in: " << line;
		if (asked.empty() && d.cls == "HARDENING" && !NBDUMP_HARDENING) {
			EXPECT_EQ(d.decision, "off") << "hardening is off";
		}
		if (d.feature == "fortify" && asked.empty() && NBDUMP_HARDENING) {
			EXPECT_EQ(d.decision, can_fortify ? "project" : "no-optimiser") << cmd.flags;
		}

		const auto &forced_off = off.at(d.feature);
		auto mark = marks(d.feature, "");
		bool carried = forced_off.empty() ? mark == "1" : mark != marks(d.feature, forced_off);
		std::string want; // "yes", "no", or "" where the toolchain's defaults decide
		if (d.decision == "packager")
			want = asked == "on" ? "yes" : "no";
		else if (d.decision == "project")
			want = "yes";
		else if (d.decision == "no-optimiser")
			want = "no";
		if (d.feature == "fortify" && !can_fortify)
			want = "no";
		if (d.feature == "now" && !has_dynamic)
			want = ""; // a static binary binds nothing
		// A flag that does nothing on this target (-fno-plt on arm) cannot be carried.
		if (want == "yes" && !forced_off.empty() &&
		    marks(d.feature, forced_off) == marks(d.feature, d.flags))
			want = "";
		if (!want.empty()) {
			EXPECT_EQ(carried ? "yes" : "no", want) << "carried, against what was asked";
		}
		report += d.feature + ": " + (carried ? "yes" : "NO") + " (" + d.decision + ")";
		if (d.feature == "no-plt")
			report += ", " + mark + " PLT calls";
		report += "; ";
	}
	std::cout << "hardening: " << report << "\n";
}

TEST(Build, TestsTheNbdumpItWasGiven)
{
	// autopkgtest sets AUTOPKGTEST_TMP for each test it runs.
	if (std::getenv("AUTOPKGTEST_TMP") != nullptr) {
		EXPECT_FALSE(NBDUMP_BUILT)
		    << "under autopkgtest the suite must test the installed nbdump, not " << nbt::tool;
	}
	struct stat st {};
	ASSERT_EQ(stat(nbt::tool.c_str(), &st), 0) << nbt::tool << ": " << std::strerror(errno);
	EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0) << nbt::tool;
}

TEST(Build, PlainConfigureIsAFortifiedRelease)
{
	SKIP_IF_INSTALLED();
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
	SKIP_IF_INSTALLED();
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
}

TEST(Manual, SaysTheVersionAsEverythingElse)
{
	SKIP_IF_INSTALLED();
	// CMakeLists.txt holds the version; the manual's footer, NEWS and the
	// package's changelog say the same. The release tarball has no debian/.
	EXPECT_NE(nbt::read_file(NBDUMP_SOURCE_DIR "/man/nbdump.1").find("\n.TH NBDUMP 1 "),
		  std::string::npos);
	EXPECT_NE(nbt::read_file(NBDUMP_SOURCE_DIR "/man/nbdump.1").find(" \"nbdump " NBDUMP_VERSION "\" "),
		  std::string::npos);
	EXPECT_EQ(nbt::read_file(NBDUMP_SOURCE_DIR "/NEWS").rfind("nbdump " NBDUMP_VERSION " (", 0), 0U);
	const std::string changelog = NBDUMP_SOURCE_DIR "/debian/changelog";
	if (exists(changelog)) {
		EXPECT_EQ(nbt::read_file(changelog).rfind("nbdump (" NBDUMP_VERSION "-", 0), 0U);
	}
}

TEST(Manual, FitsEightyColumns)
{
	SKIP_IF_INSTALLED();
	// As man shows it on an 80-column terminal; the examples are not refilled.
	const std::string manual = NBDUMP_SOURCE_DIR "/man/nbdump.1";
	auto page = run({"groff", "-man", "-Tutf8", "-P-cbou", "-rLL=80n", manual});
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
}

TEST(Install, StagedWithDestdir)
{
	SKIP_IF_INSTALLED();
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
	EXPECT_TRUE(exists(prefix + "/share/doc/nbdump/NEWS"));
	EXPECT_FALSE(exists(prefix + "/share/doc/nbdump/copyright")) << "a packager's tools write that";
}

} // namespace
