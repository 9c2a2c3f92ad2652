/*
 * Provides the process-wide plumbing under the fuzz targets: one scratch folder, numbered paths
 * inside it, writes and checks that abort, and a mode that writes seeds instead of fuzzing. The
 * first path request creates the folder and later ones share it. A failed write or check ends in
 * abort(), which skips static destructors and so leaves the folder on disk, while a normal exit()
 * removes it. In seed mode the startup hook runs the target's writeSeeds() and exits before an
 * input is tried.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace quelmix::fuzz {

namespace fs = std::filesystem;

namespace {

struct Scratch {
  // In memory where the machine offers it: the settings store syncs every file it writes, and
  // thousands of syncs a second to a disk would be the whole cost of a run.
  Scratch() {
    std::vector<fs::path> parents;
    if (const char* set = std::getenv("QUELMIX_FUZZ_SCRATCH"); set && *set) parents.emplace_back(set);
    parents.emplace_back("/dev/shm");
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) parents.push_back(temp);
    parents.emplace_back("/tmp");
    for (const fs::path& parent : parents) {
      std::string pattern = (parent / "quelmix-fuzz-XXXXXX").string();
      // mkdtemp writes the unique name into pattern itself, so pattern is a real path only after
      // success. A parent that is missing or not writable just moves the search on to the next.
      if (mkdtemp(pattern.data())) {
        dir = pattern;
        return;
      }
    }
    std::perror("quelmix fuzz: no scratch folder (mkdtemp)");
    std::abort();
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string dir;
};

}  // namespace

const std::string& scratchDir() {
  static Scratch scratch;
  return scratch.dir;
}

std::string scratchPath(std::string_view stem) {
  static unsigned long counter = 0;
  return scratchDir() + "/" + std::string(stem) + "-" + std::to_string(++counter);
}

void writeFileOrDie(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after close(), which flushes what is still buffered, so a failed open, write or final
  // flush shows up here.
  if (!out) {
    std::fprintf(stderr, "quelmix fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

void SeedWriter::add(const std::string& name, std::string_view bytes) {
  writeFileOrDie(dir_ + "/" + name, bytes);
  ++count_;
}

void SeedWriter::add(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  add(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quelmix::fuzz

// libFuzzer calls this before it reads its own flags, so `--write-seeds DIR` never reaches it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Stops one short of the end so that a folder name follows the flag; a trailing --write-seeds is
  // passed over.
  for (int i = 1; i + 1 < *argc; ++i) {
    if (std::strcmp((*argv)[i], "--write-seeds") != 0) continue;
    const std::string dir = (*argv)[i + 1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
      std::exit(1);
    }
    quelmix::fuzz::SeedWriter seeds(dir);
    quelmix::fuzz::writeSeeds(seeds);
    std::printf("%d seeds written to %s\n", seeds.count(), dir.c_str());
    std::exit(0);
  }
  return 0;
}
