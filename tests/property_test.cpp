// Random files of many sizes come out byte for byte. MIT licence: see LICENSE.
#include "harness.hpp"

#include <algorithm>
#include <random>

namespace {

TEST(Property, RandomFilesThroughFileAndFifo)
{
	const char *given = std::getenv("NBDUMP_SEED");
	const std::uint64_t seed = given ? std::stoull(given) : std::random_device{}();
	SCOPED_TRACE("NBDUMP_SEED=" + std::to_string(seed));
	std::mt19937_64 rng(seed);

	// Every chunk boundary up to 1 MiB, on it and a byte either side, and random sizes between.
	const size_t max = 1 << 20;
	std::vector<size_t> sizes;
	for (size_t k = 0; k * 4096 <= max; k++)
		for (size_t s : {k * 4096 - 1, k * 4096, k * 4096 + 1})
			if (s <= max)
				sizes.push_back(s);
	std::uniform_int_distribution<size_t> any(0, max);
	for (int i = 0; i < 100; i++)
		sizes.push_back(any(rng));
	std::shuffle(sizes.begin(), sizes.end(), rng);

	nbt::TempDir dir;
	std::uniform_int_distribution<int> byte(0, 255);
	int failures = 0;
	for (size_t size : sizes) {
		std::string content(size, '\0');
		for (auto &ch : content)
			ch = static_cast<char>(byte(rng));
		auto file = nbt::nbdump({dir.file("f", content)});
		nbt::ClosedFifo fifo(dir, "fifo" + std::to_string(size), content);
		auto piped = nbt::nbdump({fifo.path()});
		for (const auto *r : {&file, &piped}) {
			if (r->out != content || r->end != "exit 0" || !r->err.empty()) {
				ADD_FAILURE() << (r == &file ? "file" : "FIFO") << " of " << size << " bytes: got "
				              << r->out.size() << " bytes, " << r->end << ", stderr '" << r->err << "'";
				failures++;
			}
		}
		ASSERT_LT(failures, 5) << "stopping early";
		unlink(fifo.path().c_str());
	}
}

} // namespace
