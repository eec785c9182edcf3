// The loops of shell/loops.sh: each case in tests/loops is a shell script,
// run in each shell as a test of its own, Loops.CASE/SHELL, and judged by
// the output its header promises. MIT licence: see LICENSE.
#include "harness.hpp"

#include <dirent.h>

#include <optional>
#include <regex>

namespace {

using nbt::Result;
using nbt::TempDir;

const std::string cases_dir = NBDUMP_SOURCE_DIR "/tests/loops";

// The manual's examples as a shell reads them, a command line a line,
// under the rules the manual states for its editor at its EXAMPLES:
// between .EX and .EE, only the escapes below, each undone here. An
// example with any other fails every case, naming it, rather than running
// as something the manual does not show.
const std::string &examples()
{
	static const std::string text = [] {
		const auto man = nbt::read_file(NBDUMP_SOURCE_DIR "/man/nbdump.1");
		const std::regex known(R"(\\(-|e|&|\(aq|\(dq|f[BIRP]))");
		std::string lines;
		for (size_t at = man.find("\n.EX\n"); at != std::string::npos;
		     at = man.find("\n.EX\n", at + 1)) {
			auto block = man.substr(at + 5, man.find("\n.EE\n", at) - at - 5);
			if (auto bad = std::regex_replace(block, known, "").find('\\');
			    bad != std::string::npos)
				throw std::runtime_error(
				    "the tests cannot read this escape in an example of the manual: " +
				    block.substr(bad, 8));
			block = std::regex_replace(block, std::regex(R"(\\f[BIRP]|\\&)"), "");
			block = std::regex_replace(block, std::regex(R"(\\-)"), "-");
			block = std::regex_replace(block, std::regex(R"(\\\(aq)"), "'");
			block = std::regex_replace(block, std::regex(R"(\\\(dq)"), "\"");
			lines += std::regex_replace(block, std::regex(R"(\\e)"), "\\") + "\n";
		}
		return lines;
	}();
	return text;
}

// A case's header: "#> LINE" for each line it must write on standard
// output, "#2> LINE" on standard error; "# tty: TYPED" for a terminal whose
// keyboard typed TYPED ("\n" a newline, "^D" an end of file) or that hung
// up ("# tty: hang-up"), its slave's path in $tty; "# as: nobody" to run as
// uid 65534; "# limit: SECONDS", 30 by default.
struct Case {
	std::string path{};
	std::string out{}, err{};
	std::string tty{};
	bool as_nobody = false;
	std::chrono::seconds limit{30};
};

Case read_case(const std::string &path)
{
	Case c;
	c.path = path;
	std::istringstream in(nbt::read_file(path));
	const std::regex directive(R"(^# (tty|as|limit): (.*)$)");
	for (std::string l; std::getline(in, l);) {
		std::smatch m;
		if (l.rfind("#>", 0) == 0)
			c.out += l.substr(l.size() > 2 ? 3 : 2) + "\n";
		else if (l.rfind("#2>", 0) == 0)
			c.err += l.substr(l.size() > 3 ? 4 : 3) + "\n";
		else if (std::regex_match(l, m, directive) && m[1] == "tty")
			c.tty = std::regex_replace(std::regex_replace(m[2].str(), std::regex(R"(\\n)"), "\n"),
						   std::regex(R"(\^D)"), "\004");
		else if (std::regex_match(l, m, directive) && m[1] == "as")
			c.as_nobody = m[2] == "nobody";
		else if (std::regex_match(l, m, directive))
			c.limit = std::chrono::seconds(std::stoi(m[2].str()));
	}
	return c;
}

// The names in a directory, but . and ..
std::string listing(const std::string &path)
{
	std::string names;
	DIR *d = opendir(path.c_str());
	if (d == nullptr)
		return "(" + path + " is gone)";
	while (const dirent *e = readdir(d))
		if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
			names += std::string(e->d_name) + " ";
	closedir(d);
	return names;
}

class LoopCase : public ::testing::Test {
public:
	LoopCase(std::string path, std::string shell) : path_(std::move(path)), shell_(std::move(shell)) {}

	void TestBody() override
	{
		SKIP_UNLESS_INSTALLED(shell_);
		const Case c = read_case(path_);
		TempDir dir;
		// Held for the whole run, so that the terminal keeps what was typed.
		std::optional<nbt::Pty> pty;
		std::vector<std::string> env = {"LC_ALL=C", "NBDUMP_INTERVAL=0.05", "shell=" + shell_};
		if (!c.tty.empty()) {
			pty.emplace();
			if (!pty->missing().empty())
				GTEST_SKIP() << pty->missing();
			if (c.tty == "hang-up")
				pty->hang_up();
			else
				pty->type(c.tty);
			env.push_back("tty=" + pty->slave());
		}
		std::string exe = nbt::tested;
		std::string loops = NBDUMP_LOOPS;
		std::string lib = cases_dir + "/lib.sh";
		std::string script = path_;
		if (c.as_nobody) {
			if (auto why = nbt::no_ordinary_user(dir); !why.empty())
				GTEST_SKIP() << why;
			if (auto why = nbt::no_exec(dir); !why.empty())
				GTEST_SKIP() << why;
			if (dir.path().find('\n') != std::string::npos)
				GTEST_SKIP()
				    << "TMPDIR holds a newline, and the case is handed the command that "
				       "runs nbdump a word a line, its copy of nbdump in TMPDIR among them";
			// All in dir, which an ordinary user can reach where the tree may not be.
			exe = dir.file("nbdump", nbt::read_file(exe), 0755);
			loops = dir.file("loops.sh", nbt::read_file(loops));
			lib = dir.file("lib.sh", nbt::read_file(lib));
			script = dir.file("case.sh", nbt::read_file(script));
			chmod(dir.path().c_str(), 0777);
		}
		const auto cmd = nbt::tool_command({"nbdump"}, exe);
		std::string words = cmd.prog;
		for (size_t i = 1; i < cmd.argv.size(); i++)
			words += "\n" + cmd.argv[i];
		// Shared, as /tmp is, and named with a space, which the loops must quote.
		const std::string scratch = dir / "scratch dir";
		if (mkdir(scratch.c_str(), 0700) == -1 || chmod(scratch.c_str(), 01777) == -1)
			nbt::die(scratch.c_str());
		env.insert(env.end(),
			   {"TMPDIR=" + scratch, "loops=" + loops, "lib=" + lib,
			    "examples=" + dir.file("examples", examples(), 0644), "NBDUMP_TESTED=" + words});
		auto r = nbt::spawn(shell_, {shell_, script},
				    {.cwd = dir.path(),
				     .as_nobody = c.as_nobody,
				     .env = env,
				     .limit = c.limit * cmd.slowdown});
		if (r.end == "exit 77")
			GTEST_SKIP() << r.out;
		if (auto left = listing(scratch); !left.empty())
			r.err += "left in TMPDIR: " + left;
		EXPECT_EQ(r, (Result{c.out, c.err, "exit 0"})) << path_;
	}

private:
	std::string path_;
	std::string shell_;
};

// Each case in each shell, registered before main runs, as TEST registers
// its tests; the shells are named here, where no other file's constants
// need be made yet. The build lists the cases, so that one added is built
// and listed anew.
const bool registered = [] {
	for (const auto &file : nbt::words(NBDUMP_LOOP_CASES)) {
		const std::string name = file.substr(0, file.size() - 3);
		for (const char *shell : {"bash", "dash"}) {
			std::string path = cases_dir;
			path.append("/").append(name).append(".sh");
			std::string test = name;
			test.append("/").append(shell);
			::testing::RegisterTest(
			    "Loops", test.c_str(), nullptr, nullptr, path.c_str(), 1,
			    [path, shell]() -> ::testing::Test * { return new LoopCase(path, shell); });
		}
	}
	return true;
}();

} // namespace
