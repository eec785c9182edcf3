// The built file: what it loads, the marks its flags leave in it, and its install.
// MIT licence: see LICENSE.
#include "harness.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <regex>
#include <set>

namespace {

using nbt::Result;
using nbt::run;
using nbt::TempDir;

// A switch a packager may give, and the mark it turns on or off.
// Each is the compiler's part and the linker's.
struct Switch {
	std::string mark;
	std::pair<std::string, std::string> on, off;
	// The reading of the mark in a hardened build, and the hardening feature
	// of dpkg-buildflags that gives it ("" where it has none).
	std::string hardened, feature;
	std::string yes = "yes", no = "no";
};

// Every mark the suite reads, the switches that turn it on and off, and
// what hardening makes of it: the one place where each is defined, from
// which every build's promise is worked out.
const std::vector<Switch> &switches()
{
	static const std::vector<Switch> all = {
	    {"canary",
	     {"-fstack-protector-strong", ""},
	     {"-fno-stack-protector", ""},
	     "yes",
	     "stackprotector"},
	    {"stack-clash",
	     {"-fstack-clash-protection", ""},
	     {"-fno-stack-clash-protection", ""},
	     "yes",
	     "stackclash"},
	    // As the preprocessor's own options, which come after the compiler's
	    // -D. Level 2 turns the mark with any compiler; hardened is level 3,
	    // which needs GCC 12 or clang 9.
	    {"fortify",
	     {"-Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=2", ""},
	     {"-Wp,-U_FORTIFY_SOURCE", ""},
	     "3",
	     "fortify",
	     "2",
	     "0"},
	    {"pie", {"-fPIE", "-pie"}, {"-fno-pie", "-no-pie"}, "yes", "pie"},
	    {"relro", {"", "-Wl,-z,relro"}, {"", "-Wl,-z,norelro"}, "yes", "relro"},
	    {"now", {"", "-Wl,-z,now"}, {"", "-Wl,-z,lazy"}, "yes", "bindnow"},
	    {"plt", {"-fplt", ""}, {"-fno-plt", ""}, "no", ""},
	};
	return all;
}

// The compiler's parts of switches, and their linker's parts.
std::pair<std::string, std::string> joined(const std::vector<std::pair<std::string, std::string>> &parts)
{
	std::pair<std::string, std::string> all;
	for (const auto &[compiler, link] : parts) {
		all.first.append(all.first.empty() || compiler.empty() ? "" : " ").append(compiler);
		all.second.append(all.second.empty() || link.empty() ? "" : " ").append(link);
	}
	return all;
}

// The group holds plain tests (TEST_F) beside the switches (TEST_P):
// googletest asks for one fixture class in each suite.
class Build : public ::testing::TestWithParam<Switch> {
protected:
	void SetUp() override
	{
		if (nbt::tmp_base().find('\n') != std::string::npos)
			GTEST_SKIP()
			    << "TMPDIR holds a newline, which CMake cannot take in a build tree's path";
	}
};

// Where the suite tests an installed nbdump, the source tree's build and
// install rules are not what it was given to judge.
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

std::string readelf(const std::vector<std::string> &options, const std::string &file = nbt::tested)
{
	std::vector<std::string> argv = {"readelf", "-W"};
	argv.insert(argv.end(), options.begin(), options.end());
	argv.push_back(file);
	auto r = run(argv);
	if (r.end != "exit 0")
		throw std::runtime_error("readelf: " + r.err);
	return r.out;
}

TEST_F(Build, LoadsOnlyLibcAndTheLoader)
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
// output and input, without the options that write a dependency file; the
// directory it ran in, which any generator records; and the flags that
// linked it, which no generator records alike.
struct CompileCommand {
	std::string dir;
	std::string flags;
	std::string link;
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

CompileCommand compile_command(const std::string &build_dir, const std::string &link)
{
	// CMake writes one flat object for each file, with no braces inside
	// it, so an entry runs from its "{" to the first "}" after it.
	auto json = nbt::read_file(build_dir + "/compile_commands.json");
	size_t at = json.find("src/main.cpp\"");
	if (at == std::string::npos)
		throw std::runtime_error(build_dir + "/compile_commands.json has no entry for src/main.cpp");
	auto entry = json.substr(json.rfind('{', at));
	entry = entry.substr(0, entry.find('}'));
	auto cmd = json_string(entry, "command");
	cmd = std::regex_replace(cmd.substr(0, cmd.find(" -o ")), std::regex(" -MD| -M[TF] [^ ]+"), "");
	return {json_string(entry, "directory"), cmd, link};
}

const std::string tool_source = NBDUMP_SOURCE_DIR "/src/main.cpp";

// source compiled into out by cmd, in the directory it ran in, with extra
// last: every compile and link the suite makes of its own.
Result compile(const CompileCommand &cmd, const std::string &extra, const std::string &out,
	       const std::string &source)
{
	// The compiler's own files go beside out, in the test's directory, which
	// goes with the test however it ends.
	return run({"sh", "-c",
		    "cd \"$1\" && TMPDIR=${2%/*} && export TMPDIR && " + cmd.flags + " " + extra +
			" -o \"$2\" \"$3\"",
		    "sh", cmd.dir, out, source});
}

// source, by default the tool's, compiled by cmd with extra flags last: its
// assembly, or its macros (extra "-E -dM"); "" where the compiler refuses.
std::string compiled(const CompileCommand &cmd, const TempDir &dir, const std::string &extra,
		     const std::string &source = tool_source)
{
	return compile(cmd, extra, dir / "out", source).end == "exit 0" ? nbt::read_file(dir / "out") : "";
}

// The functions that file calls through a PLT: its jump slots, as each CPU
// names them (R_X86_64_JUMP_SLOT, R_PPC64_JMP_SLOT).
std::set<std::string> plt_calls(const std::string &file)
{
	auto names = all_matches(readelf({"-r"}, file), R"(_(?:JUMP|JMP)_SLOT +[0-9a-f]+ +([^@ ]+))", 1);
	return {names.begin(), names.end()};
}

// The marks of file, the tool built by cmd with extra last: each "yes",
// "no", a fortify level, "n/a" where this platform cannot carry the mark
// at all, or "unneeded" where the tool's code needs none of it (a canary,
// stack-clash probes), so that no switch could give it. Each comes from the binary,
// but for two that leave no trace there that is the same on every CPU:
// the fortify level, from the preprocessor, and the stack-clash probes,
// from the tool's code compiled as it was and with them forced off.
std::map<std::string, std::string> marks(const std::string &file, const CompileCommand &cmd,
					 const std::pair<std::string, std::string> &switched = {},
					 const std::string &source = tool_source)
{
	const std::string &extra = switched.first;
	std::map<std::string, std::string> m;
	auto has = [](const std::string &text, const std::string &word) {
		return text.find(word) != std::string::npos ? "yes" : "no";
	};
	auto dynamic = readelf({"--dynamic"}, file);
	const bool linked = dynamic.find("There is no dynamic section") == std::string::npos;
	m["canary"] = linked ? has(readelf({"--dyn-syms"}, file), "__stack_chk_fail") : "n/a";
	m["pie"] = has(readelf({"--file-header"}, file), "DYN ");
	m["relro"] = has(readelf({"--program-headers"}, file), "GNU_RELRO");
	m["now"] = !linked								       ? "n/a"
		   : std::regex_search(dynamic, std::regex(R"(\(FLAGS(_1)?\).* (BIND_)?NOW)")) ? "yes"
											       : "no";

	TempDir dir;
	auto level =
	    last_match(compiled(cmd, dir, extra + " -E -dM", source), R"(__USE_FORTIFY_LEVEL [0-9]+)");
	m["fortify"] = level.empty() ? "n/a" : level.substr(level.size() - 1);
	// Assembly, not the bytecode of link-time optimisation, and without the
	// debugging information that records the compiler's options.
	const std::string code = extra + " -fno-lto -g0 -S";
	auto as_built = compiled(cmd, dir, code, source);
	if (as_built.empty())
		throw std::runtime_error("the tool's own compile command fails: " + cmd.flags + " " + extra);
	auto without = compiled(cmd, dir, code + " -fno-stack-clash-protection", source);
	auto with = compiled(cmd, dir, code + " -fstack-clash-protection", source);
	m["stack-clash"] = without.empty() || with.empty() ? "n/a"
			   : without == with		   ? "unneeded"
			   : as_built != without	   ? "yes"
							   : "no";
	// A canary guards a frame that holds an array: a tool whose code has
	// none (a static buffer; a main that never returns) needs no check,
	// as the same code compiled with one asked for outright shows.
	if (m["canary"] == "no" &&
	    compiled(cmd, dir, code + " -fstack-protector-strong", source).find("__stack_chk_fail") ==
		std::string::npos)
		m["canary"] = "unneeded";
	// The calls of the tool's own code through a PLT: not the start-up
	// code's (i386's), which an empty program shows, nor the one that clang
	// keeps there whatever it is told, to report a smashed stack. -fno-plt
	// does nothing on some CPUs (arm), as a call to puts shows. Each probe
	// is built and linked as the tool was: a PIE of objects that are not
	// position-independent does not link on every CPU.
	auto probe = [&](const std::string &body, const std::string &plt) {
		auto r = compile(
		    cmd, extra + " " + plt + " " + cmd.link + " " + switched.second + " -fno-lto",
		    dir / "probe", dir.file("probe.cpp", "#include <cstdio>\nint main() { " + body + " }\n"));
		if (r.end != "exit 0")
			throw std::runtime_error("the probe does not link: " + r.err);
		return dir / "probe";
	};
	const auto startup = plt_calls(probe("return 0;", "-fplt"));
	auto own_calls = [&](const std::string &f) {
		std::set<std::string> own;
		for (const auto &call : plt_calls(f))
			if (call != "__stack_chk_fail" && !startup.contains(call))
				own.insert(call);
		return own.size();
	};
	m["plt"] = own_calls(file) == 0					       ? "no"
		   : own_calls(probe("std::puts(\"probe\");", "-fno-plt")) > 0 ? "n/a"
									       : "yes";
	return m;
}

// The marks of the tool as built.
std::map<std::string, std::string> marks()
{
	return marks(nbt::tested, compile_command(NBDUMP_BINARY_DIR, NBDUMP_LINK_FLAGS));
}

std::string line_of(const std::map<std::string, std::string> &marks)
{
	std::string line;
	for (const auto &[mark, value] : marks)
		line.append(line.empty() ? "" : " ").append(mark).append("=").append(value);
	return line;
}

// Whether every mark applies here: so on x86-64, where each switch below
// turns its mark, and no mark may pass for one the platform cannot carry.
bool every_mark_applies()
{
	return readelf({"--file-header"}).find("Advanced Micro Devices X86-64") != std::string::npos;
}

// The tool, or another source, built anew by a build's own compile command
// and linker flags, with extra last in both, as a packager's flag reaches it.
std::string rebuilt(const CompileCommand &cmd, const TempDir &dir, const std::string &name,
		    const std::pair<std::string, std::string> &extra, const std::string &source = tool_source)
{
	const std::string flags = extra.first + " " + cmd.link + " " + extra.second;
	// -fno-lto last: a packager's linker flags may ask for it again.
	auto r = compile(cmd, "-g0 " + flags + " -fno-lto", dir / name, source);
	if (r.end != "exit 0")
		throw std::runtime_error("the tool does not build with " + flags + ": " + r.err);
	return dir / name;
}

// What asked holds that found does not carry; "" where found carries it
// all. A mark the tool's code needs none of is carried whatever was asked.
std::string unmet(const std::map<std::string, std::string> &asked,
		  const std::map<std::string, std::string> &found)
{
	std::string line;
	for (const auto &[mark, value] : asked)
		if (found.at(mark) != "unneeded" && found.at(mark) != value) {
			line.append(line.empty() ? "" : " ").append(mark).append("=").append(value);
			line.append(" (carries ").append(found.at(mark)).append(")");
		}
	return line;
}

// The marks a build's hardening policy (NBDUMP_HARDENING) promises the
// tool carries, worked out from the table of switches, so that no build
// keeps a list of its own that could drift from its flags:
//   all                        every switch, hardened: the project's presets;
//   dpkg-buildflags OPTION...  each feature that dpkg-buildflags enables with
//                              those options, at the fortify level its
//                              CPPFLAGS give: a Debian package;
//   MARK[=VALUE]...            what a distribution's recipe promises, by the
//                              marks' names, each hardened but where a value
//                              (a fortify level) is given.
std::map<std::string, std::string> promised(const std::string &policy)
{
	std::map<std::string, std::string> m;
	const auto words = nbt::words(policy);
	if (words == std::vector<std::string>{"all"}) {
		for (const auto &sw : switches())
			m[sw.mark] = sw.hardened;
		return m;
	}
	if (!words.empty() && words[0] == "dpkg-buildflags") {
		std::string options;
		for (size_t i = 1; i < words.size(); i++)
			options.append(i == 1 ? "" : " ").append(words[i]);
		const std::vector<std::string> env = {"DEB_BUILD_MAINT_OPTIONS=" + options};
		auto features = run({"dpkg-buildflags", "--query-features", "hardening"}, env);
		auto cppflags = run({"dpkg-buildflags", "--get", "CPPFLAGS"}, env);
		if (features.end != "exit 0" || cppflags.end != "exit 0")
			throw std::runtime_error("dpkg-buildflags, asked what it enables with \"" + options +
						 "\": " + features.end + ", " + features.err + cppflags.err);
		const auto enabled = all_matches(features.out, R"((^|\n)Feature: (\S+)\nEnabled: yes)", 2);
		for (const auto &sw : switches())
			if (!sw.feature.empty() &&
			    std::find(enabled.begin(), enabled.end(), sw.feature) != enabled.end())
				m[sw.mark] = sw.hardened;
		if (m.contains("fortify")) {
			auto level = last_match(cppflags.out, "-D_FORTIFY_SOURCE=[0-9]+");
			if (level.empty())
				throw std::runtime_error(
				    "dpkg-buildflags enables fortify, and its CPPFLAGS give no level: " +
				    cppflags.out);
			m["fortify"] = level.substr(level.find('=') + 1);
		}
		return m;
	}
	for (const auto &word : words) {
		const auto eq = word.find('=');
		auto sw = std::find_if(switches().begin(), switches().end(),
				       [&](const Switch &s) { return s.mark == word.substr(0, eq); });
		if (sw == switches().end())
			throw std::runtime_error("NBDUMP_HARDENING: " + word +
						 " is neither all, dpkg-buildflags nor a mark's name");
		m[sw->mark] = eq == std::string::npos ? sw->hardened : word.substr(eq + 1);
	}
	return m;
}

TEST_F(Build, CarriesTheMarksItWasAskedFor)
{
	// Whose hardening the build follows comes from whoever configured it
	// (the presets, debian/rules, a distribution's recipe), never from this
	// tree's CMake; what that promises, from the table of switches.
	const std::string policy = NBDUMP_HARDENING;
	// cppcheck-suppress knownConditionTrueFalse ; the policy is the build's, and differs between builds
	if (policy.empty()) {
		SKIP_IF_INSTALLED();
		std::cout << "marks: " << line_of(marks()) << "\n";
		GTEST_SKIP() << "this build follows no hardening policy (NBDUMP_HARDENING is empty)";
	}
	ASSERT_TRUE(NBDUMP_BUILT) << "the build follows " << policy
				  << ", but the suite tests an installed nbdump, not this build";
	std::map<std::string, std::string> promise;
	try {
		promise = promised(policy);
	} catch (const std::exception &e) {
		FAIL() << e.what();
	}
	auto cmd = compile_command(NBDUMP_BINARY_DIR, NBDUMP_LINK_FLAGS);
	auto found = marks(nbt::tested, cmd);
	std::cout << "policy: " << policy << "; promises: " << line_of(promise)
		  << "; marks: " << line_of(found) << "\n";
	std::map<std::string, std::string> asked;
	std::vector<std::pair<std::string, std::string>> other_way;
	for (const auto &[mark, value] : promise) {
		// By name: clang before 16 captures no structured binding.
		const std::string &name = mark;
		const auto &sw = *std::find_if(switches().begin(), switches().end(),
					       [&](const Switch &s) { return s.mark == name; });
		EXPECT_FALSE(found[mark] == "n/a" && every_mark_applies())
		    << mark << " reads n/a, on a platform that can carry every mark";
		if (found[mark] == "n/a" || found[mark] == "unneeded")
			continue;
		asked[mark] = value;
		other_way.push_back(value == sw.no ? sw.on : sw.off);
	}
	ASSERT_FALSE(asked.empty()) << policy << " promises " << line_of(promise)
				    << ", and this build can check none of them: it carries "
				    << line_of(found);
	// One judge for both builds below, so that it cannot pass the one
	// without failing the other. It reads the marks from the file it is
	// given, and hands them back: no call of it can judge what was asked in
	// place of what was built.
	auto judge = [&](const std::string &file, const std::pair<std::string, std::string> &switched) {
		auto carried = marks(file, cmd, switched);
		return std::pair{unmet(asked, carried), carried};
	};
	EXPECT_EQ(judge(nbt::tested, {}).first, "");
	// Where the marks differ, the judge must say so: the tool built anew
	// with each asked mark turned the other way meets none of them. A mark
	// that build's code needs none of cannot differ (clang, with no
	// fortification, may leave no frame that needs stack-clash probes).
	TempDir dir;
	auto flip = joined(other_way);
	const auto [verdict, carried] = judge(rebuilt(cmd, dir, "flipped", flip), flip);
	const auto missing = " " + verdict;
	std::map<std::string, std::string> met;
	for (const auto &[mark, value] : asked)
		if (missing.find(" " + mark + "=") == std::string::npos && carried.at(mark) != "unneeded")
			met[mark] = carried.at(mark);
	EXPECT_EQ(line_of(met), "") << "the tool built with " << flip.first << " " << flip.second
				    << " still meets these";
}

TEST_P(Build, EachSwitchTurnsItsMark)
{
	// Whatever the build's own flags are, a packager's switch given after
	// them turns the mark: the project's hardening never wins over it,
	// and the reading of the mark can tell the two apart.
	SKIP_IF_INSTALLED();
	const auto &sw = GetParam();
	auto cmd = compile_command(NBDUMP_BINARY_DIR, NBDUMP_LINK_FLAGS);
	TempDir dir;
	if (sw.mark == "fortify" &&
	    compiled(cmd, dir, "-E -dM").find("#define __OPTIMIZE__ ") == std::string::npos)
		GTEST_SKIP() << "this build does not optimise, and fortification needs the optimiser";
	auto on = rebuilt(cmd, dir, "on", sw.on);
	if (readelf({"--dynamic"}, on).find("There is no dynamic section") != std::string::npos)
		GTEST_SKIP() << "this build links statically, so no binary of it has dynamic marks";
	auto turned = "on " + marks(on, cmd, sw.on).at(sw.mark) + ", off " +
		      marks(rebuilt(cmd, dir, "off", sw.off), cmd, sw.off).at(sw.mark);
	if (turned == "on n/a, off n/a" && !every_mark_applies())
		GTEST_SKIP() << "this platform cannot carry " << sw.mark;
	if (turned == "on unneeded, off unneeded")
		GTEST_SKIP() << "the tool's code needs no " << sw.mark
			     << ", so there is nothing for a switch to turn";
	EXPECT_EQ(turned, "on " + sw.yes + ", off " + sw.no);
}

TEST_F(Build, MarksTellANeedFromNone)
{
	// The reading that lets a harmless rewrite pass ("unneeded": a static
	// buffer needs no canary and no probes) must still tell a tool whose
	// code needs the marks, carrying them or not, from one that needs none.
	SKIP_IF_INSTALLED();
	if (!every_mark_applies())
		GTEST_SKIP() << "only x86-64 is known to carry every mark";
	TempDir dir;
	const std::string use = "return static_cast<int>(read(0, buf, sizeof buf)); }\n";
	const std::pair<const char *, std::string> sources[] = {
	    {"a buffer on the stack", "#include <unistd.h>\nint main() { char buf[8192]; " + use},
	    {"a static buffer", "#include <unistd.h>\nstatic char buf[8192];\nint main() { " + use},
	};
	const std::pair<std::string, std::string> on = {"-fstack-protector-strong -fstack-clash-protection",
							""};
	const std::pair<std::string, std::string> off = {"-fno-stack-protector -fno-stack-clash-protection",
							 ""};
	auto cmd = compile_command(NBDUMP_BINARY_DIR, NBDUMP_LINK_FLAGS);
	std::string read;
	for (const auto &[name, text] : sources) {
		auto source = dir.file(std::to_string(read.size()) + ".cpp", text);
		for (const auto &[how, flags] : {std::pair{"on", on}, std::pair{"off", off}}) {
			auto m = marks(rebuilt(cmd, dir, "probe", flags, source), cmd, flags, source);
			read += std::string(name) + ", " + how + ": canary=" + m.at("canary") +
				" stack-clash=" + m.at("stack-clash") + "\n";
		}
	}
	EXPECT_EQ(read, "a buffer on the stack, on: canary=yes stack-clash=yes\n"
			"a buffer on the stack, off: canary=no stack-clash=no\n"
			"a static buffer, on: canary=unneeded stack-clash=unneeded\n"
			"a static buffer, off: canary=unneeded stack-clash=unneeded\n");
}

#ifndef __CPPCHECK__
INSTANTIATE_TEST_SUITE_P(, Build, ::testing::ValuesIn(switches()),
			 [](const ::testing::TestParamInfo<Switch> &row) {
				 return std::regex_replace(row.param.mark, std::regex("-"), "_");
			 });
#endif

TEST_F(Build, TestsTheNbdumpItWasGiven)
{
	// autopkgtest sets AUTOPKGTEST_TMP for each test it runs, and
	// debian/tests/installed names the installed nbdump in
	// NBDUMP_INSTALLED, which every run of the tool is checked against.
	if (std::getenv("AUTOPKGTEST_TMP") != nullptr) {
		EXPECT_NE(std::getenv("NBDUMP_INSTALLED"), nullptr)
		    << "the suite is not told which nbdump is installed";
		EXPECT_FALSE(NBDUMP_BUILT)
		    << "under autopkgtest the suite must test the installed nbdump, not " << nbt::tested;
	}
	EXPECT_EQ(nbt::nbdump({"/dev/null"}), (Result{"", "", "exit 0"}));
	// The check itself must refuse an nbdump that is not the one named.
	TempDir dir;
	const char *given = std::getenv("NBDUMP_INSTALLED");
	const std::string kept = given != nullptr ? given : "";
	setenv("NBDUMP_INSTALLED", dir.file("other", "not this nbdump").c_str(), 1);
	EXPECT_THROW(nbt::expect_the_tested(nbt::tested), std::runtime_error);
	if (given != nullptr)
		setenv("NBDUMP_INSTALLED", kept.c_str(), 1);
	else
		unsetenv("NBDUMP_INSTALLED");
}

// A fresh configure of this tree, given args, as a newcomer or a build
// macro runs one: from an environment without the build type, toolchain,
// install prefix, compiler or flags that CMake would take from it, and then
// with env added.
Result configure(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
{
	std::vector<std::string> argv = {"env"};
	for (const char *name : {"CMAKE_BUILD_TYPE", "CMAKE_CONFIGURATION_TYPES", "CMAKE_TOOLCHAIN_FILE",
				 "CMAKE_INSTALL_PREFIX", "CXX", "CXXFLAGS", "CPPFLAGS", "LDFLAGS"})
		argv.insert(argv.end(), {"-u", name});
	// The compilers it runs put their own files in the build tree, which
	// goes with the test however it ends.
	if (auto b = std::find(args.begin(), args.end(), "-B"); b != args.end() && b + 1 != args.end())
		argv.push_back("TMPDIR=" + *(b + 1));
	argv.insert(argv.end(), env.begin(), env.end());
	argv.emplace_back(NBDUMP_CMAKE);
	argv.insert(argv.end(), args.begin(), args.end());
	return run(argv);
}

// Whether CMake said a word against the project: its progress and its
// word on the host (no /proc) are not that.
bool cmake_complains(const std::string &err)
{
	return std::regex_search(err, std::regex("CMake (Warning|Deprecation Warning|Error)"));
}

TEST_F(Build, PlainConfigureIsARelease)
{
	SKIP_IF_INSTALLED();
	// A build given no type and no flags, the way a newcomer runs CMake.
	TempDir dir;
	auto r = configure({"-S", NBDUMP_SOURCE_DIR, "-B", dir.path(), "-DBUILD_TESTING=OFF"});
	ASSERT_EQ(r.end, "exit 0") << r.out << r.err;
	EXPECT_FALSE(cmake_complains(r.err)) << r.err;
	auto cmd = compile_command(dir.path(), "");
	EXPECT_NE(last_match(" " + cmd.flags, " -O[1-9s]"), "") << cmd.flags;
}

// A value of a build's CMake cache; "" where it has none.
std::string cached(const std::string &build_dir, const std::string &name)
{
	std::smatch m;
	auto cache = nbt::read_file(build_dir + "/CMakeCache.txt");
	return std::regex_search(cache, m, std::regex("(^|\n)" + name + ":[A-Z]+=([^\n]*)")) ? m[2].str()
											     : "";
}

TEST_F(Build, PlainFlowAddsNoHardening)
{
	// The project adds no hardening of its own and takes none away: in the
	// plain flow, as distributions' build macros run it, with no flags, with
	// every switch on and with every switch off, the tool carries what its
	// compiler gives it with those flags alone.
	SKIP_IF_INSTALLED();
	std::vector<std::pair<std::string, std::string>> on;
	std::vector<std::pair<std::string, std::string>> off;
	for (const auto &sw : switches()) {
		on.push_back(sw.on);
		off.push_back(sw.off);
	}
	const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> rows = {
	    {"no flags", {"", ""}}, {"every switch on", joined(on)}, {"every switch off", joined(off)}};
	std::string plain;
	std::string alone;
	for (const auto &[row, flags] : rows) {
		TempDir dir;
		const std::string build = dir / "build";
		auto r = configure({"-S", NBDUMP_SOURCE_DIR, "-B", build, "-DBUILD_TESTING=OFF",
				    std::string("-DCMAKE_CXX_COMPILER=") + NBDUMP_CXX_COMPILER},
				   {"CXXFLAGS=" + flags.first, "LDFLAGS=" + flags.second});
		if (r.end == "exit 0")
			r = run({NBDUMP_CMAKE, "--build", build, "--target", "nbdump"}, {"TMPDIR=" + build});
		ASSERT_EQ(r.end, "exit 0") << row << ": " << r.out << r.err;
		// The compiler given the same flags, and the build type's own, alone.
		auto type = cached(build, "CMAKE_BUILD_TYPE");
		std::transform(type.begin(), type.end(), type.begin(), ::toupper);
		const CompileCommand bare{dir.path(),
					  NBDUMP_CXX_COMPILER " -std=c++17 " +
					      cached(build, "CMAKE_CXX_FLAGS_" + type) + " " + flags.first,
					  flags.second};
		const auto linked = cached(build, "CMAKE_EXE_LINKER_FLAGS") + " " +
				    cached(build, "CMAKE_EXE_LINKER_FLAGS_" + type);
		plain +=
		    row + ": " + line_of(marks(build + "/nbdump", compile_command(build, linked))) + "\n";
		alone += row + ": " + line_of(marks(rebuilt(bare, dir, "bare", {}), bare)) + "\n";
	}
	EXPECT_EQ(plain, alone);
}

TEST_F(Build, PresetIsTheProjectsBuild)
{
	// A preset configured under a developer's flags takes none of them,
	// CMake has no word against it, and it follows the project's hardening,
	// every switch, which Build.CarriesTheMarksItWasAskedFor then checks.
	SKIP_IF_INSTALLED();
	TempDir dir;
	const std::string flag = "-Dnbdump_from_the_environment";
	auto r = configure(
	    {"-S", NBDUMP_SOURCE_DIR, "--preset", "ci", "-B", dir.path(),
	     "-DCMAKE_REQUIRE_FIND_PACKAGE_GTest=OFF"},
	    {"CPPFLAGS=" + flag, "CXXFLAGS=" + flag, "LDFLAGS=-Wl,--defsym=nbdump_from_the_environment=0"});
	// What the tool is compiled and linked with; CMake gives LDFLAGS to
	// shared libraries and modules too, which the project has none of.
	const bool took =
	    (nbt::read_file(dir / "compile_commands.json") + cached(dir.path(), "CMAKE_EXE_LINKER_FLAGS") +
	     cached(dir.path(), "CMAKE_EXE_LINKER_FLAGS_RELEASE"))
		.find("nbdump_from_the_environment") != std::string::npos;
	EXPECT_EQ(r.end + "; CMake warns: " + (cmake_complains(r.err) ? "yes" : "no") +
		      "; takes the environment's flags: " + (took ? "yes" : "no") +
		      "; hardening: " + cached(dir.path(), "NBDUMP_HARDENING"),
		  "exit 0; CMake warns: no; takes the environment's flags: no; hardening: all")
	    << r.err;
}

TEST_F(Build, RefusesWhatItCannotTest)
{
	// An installed nbdump or loops.sh named for the tests that is not there,
	// or an nbdump that cannot run: the configure fails, naming it.
	SKIP_IF_INSTALLED();
	TempDir dir;
	const std::string plain = dir.file("plain", "not a program", 0644);
	const std::pair<std::string, std::string> rows[] = {
	    {"-DNBDUMP_TEST_EXECUTABLE=" + dir / "missing/nbdump",
	     "NBDUMP_TEST_EXECUTABLE: no file " + dir / "missing/nbdump" + " to test"},
	    {"-DNBDUMP_TEST_EXECUTABLE=" + plain, "NBDUMP_TEST_EXECUTABLE: " + plain + " is not executable"},
	    {"-DNBDUMP_TEST_LOOPS=" + dir / "missing.sh",
	     "NBDUMP_TEST_LOOPS: no file " + dir / "missing.sh" + " to load"},
	};
	for (const auto &[option, refusal] : rows) {
		SCOPED_TRACE(option);
		auto r = configure({"-S", NBDUMP_SOURCE_DIR, "-B", dir / "build", option});
		// CMake folds its messages to its own width.
		auto said = std::regex_replace(r.err, std::regex("\\s+"), " ");
		EXPECT_EQ(r.end + (said.find(refusal) != std::string::npos ? ", said" : ", not said"),
			  "exit 1, said")
		    << said;
		nbt::remove_tree(dir / "build");
	}
}

TEST(Install, StagedWithDestdir)
{
	SKIP_IF_INSTALLED();
	TempDir root;
	const std::string prefix = "/opt/nbdump";
	// Named, the default component keeps its list of installed files apart
	// from install_manifest.txt, which the user's own install wrote.
	auto r = run(
	    {NBDUMP_CMAKE, "--install", NBDUMP_BINARY_DIR, "--prefix", prefix, "--component", "Unspecified"},
	    {"DESTDIR=" + root.path()});
	unlink(NBDUMP_BINARY_DIR "/install_manifest_Unspecified.txt");
	// A directory the configuration gave as relative moves with the prefix;
	// an absolute one stays where it is.
	auto in = [&](const std::string &dir) { return dir[0] == '/' ? dir : prefix + "/" + dir; };
	const std::string bin = in(NBDUMP_INSTALL_BINDIR) + "/nbdump";
	std::string want =
	    NBDUMP_BUILD_TYPE[0] != '\0' ? "-- Install configuration: \"" NBDUMP_BUILD_TYPE "\"\n" : "";
	const std::string loops = in(NBDUMP_INSTALL_DATADIR) + "/nbdump/loops.sh";
	for (const auto &file :
	     {bin, in(NBDUMP_INSTALL_MANDIR) + "/man1/nbdump.1", in(NBDUMP_INSTALL_DOCDIR) + "/LICENSE",
	      in(NBDUMP_INSTALL_DOCDIR) + "/NEWS", loops})
		want += "-- Installing: " + root.path() + file + "\n";
	ASSERT_EQ(r, (Result{want, "", "exit 0"}));
	EXPECT_FALSE(exists(root.path() + in(NBDUMP_INSTALL_DOCDIR) + "/copyright"))
	    << "a packager's tools write that";
	// What scripts load with the dot command: data, as the tree has it.
	struct stat st {};
	ASSERT_EQ(stat((root.path() + loops).c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644U);
	EXPECT_TRUE(nbt::read_file(root.path() + loops) ==
		    nbt::read_file(NBDUMP_SOURCE_DIR "/shell/loops.sh"));
	if (auto why = nbt::no_exec(root); !why.empty())
		GTEST_SKIP() << "the staged nbdump cannot run: " << why;
	EXPECT_EQ(nbt::tool({"nbdump", root.file("f", "installed\n")}, {}, root.path() + bin),
		  (Result{"installed\n", "", "exit 0"}));
}

} // namespace
