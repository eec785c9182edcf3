// Every byte comes out as it went in, whatever its value and wherever the reads split it.
// MIT licence: see LICENSE.
#include "harness.hpp"

#include <algorithm>
#include <random>

namespace {

using nbt::Result;

// The sizes that matter by name, each holding every byte value; then
// every chunk boundary up to 1 MiB, on it and a byte either side, and
// random sizes between, as slices of one seeded random pool. The seed is
// NBDUMP_SEED's, or drawn. Each case is made as it is copied, so that the
// tests stay small to fork.
class Cases {
public:
	explicit Cases(std::uint64_t seed) : rng_(seed), pool_(2 * max, '\0')
	{
		for (size_t n : std::initializer_list<size_t>{0, 1, 255, chunk - 1, chunk, chunk + 1,
							      2 * chunk, 64 * chunk, 64 * chunk + 123})
			named_.push_back(n);
		for (size_t k = 0; k * chunk <= max; k++)
			for (size_t s : {k * chunk - 1, k * chunk, k * chunk + 1})
				if (s <= max)
					random_.push_back(s);
		std::uniform_int_distribution<size_t> any(0, max);
		for (int i = 0; i < 100; i++)
			random_.push_back(any(rng_));
		std::shuffle(random_.begin(), random_.end(), rng_);
		for (size_t i = 0; i < pool_.size(); i += 8) {
			auto word = rng_();
			for (size_t j = 0; j < 8; j++)
				pool_[i + j] = static_cast<char>(word >> (8 * j));
		}
	}
	size_t size() const { return named_.size() + random_.size(); }
	// Case i: its name and its content.
	std::pair<std::string, std::string> operator[](size_t i)
	{
		if (i < named_.size())
			return {std::to_string(named_[i]) + " bytes of every value",
				nbt::all_bytes(named_[i])};
		size_t n = random_[i - named_.size()];
		std::uniform_int_distribution<size_t> offset(0, max);
		return {std::to_string(n) + " random bytes", pool_.substr(offset(rng_), n)};
	}

private:
	static constexpr size_t max = 1 << 20;
	static constexpr size_t chunk = nbt::read_size;
	std::mt19937_64 rng_;
	std::vector<size_t> named_, random_;
	std::string pool_;
};

enum class Through { regular_file, fifo_whose_writer_left };

// Copies every case through a file of this kind.
void copies_every_case(Through through)
{
	const char *given = std::getenv("NBDUMP_SEED");
	const std::uint64_t seed = given != nullptr ? std::stoull(given) : std::random_device{}();
	SCOPED_TRACE("NBDUMP_SEED=" + std::to_string(seed));
	nbt::TempDir dir;
	Cases cases(seed);
	int failures = 0;
	for (size_t i = 0; i < cases.size(); i++) {
		auto [name, content] = cases[i];
		Result r;
		if (through == Through::fifo_whose_writer_left) {
			nbt::FifoWhoseWriterLeft fifo(dir, "fifo", content);
			r = nbt::nbdump({fifo.path()});
			unlink(fifo.path().c_str());
		} else {
			r = nbt::nbdump({dir.file("f", content)});
		}
		if (r != Result{content, "", "exit 0"}) {
			ADD_FAILURE() << name << ": " << ::testing::PrintToString(r);
			ASSERT_LT(++failures, 5) << "stopping early";
		}
	}
}

TEST(Bytes, ThroughARegularFile)
{
	copies_every_case(Through::regular_file);
}

TEST(Bytes, ThroughAClosedFifo)
{
	copies_every_case(Through::fifo_whose_writer_left);
}

TEST(Bytes, ThroughAFileOver2GiB)
{
	// Without 64-bit offsets a 32-bit build's open fails here (EOVERFLOW).
	// The file is sparse, and a non-blocking pipe that nobody drains ends
	// the copy once it is full, so the run takes no longer than a small one.
	nbt::TempDir dir;
	const std::string head = "first bytes of a large file";
	std::string path = dir.file("large", head);
	{
		nbt::Fd fd = nbt::open_or_die(path, O_WRONLY);
		if (ftruncate64(fd.get(), (off64_t{1} << 31) + 5) == -1)
			GTEST_SKIP() << "no file over 2 GiB can be made in " << dir.path() << " ("
				     << std::strerror(errno) << ")";
	}
	nbt::Pipe out;
	if (fcntl(out.w.get(), F_SETFL, O_NONBLOCK) == -1)
		nbt::die("F_SETFL");
	auto r = nbt::nbdump({path}, {.out = out.w.get()});
	out.w.reset();
	char buf[64] = {};
	ssize_t n = read(out.r.get(), buf, head.size());
	r.out = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
	EXPECT_EQ(r, (Result{head, "Write failed\n", "exit 255"}));
}

} // namespace
