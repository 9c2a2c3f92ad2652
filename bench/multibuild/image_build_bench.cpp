// Building a 2 MB image from 16 ROM files against a plain copy of the same 2 MB from one file to
// another. The build must stay within 1.5 times the copy: big reads and writes, no work per byte.
// The image is written whole or not at all, which ends in the file's data being synced to disk
// before it replaces the old one; that wait dwarfs the copying, so the goal is held against the
// copy made equally safe (synced), and the ratio to the bare copy is shown beside it.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <string>

#include "multibuild/MultiImage.h"

namespace {

constexpr int kGames = 16;
constexpr int kGameK = 128;
constexpr double kGoal = 1.5;

struct Roms {
  QTemporaryDir dir;
  QStringList files, sizes;
  QString whole;  // the same bytes in one file, for the copy
  Roms() {
    QFile all(dir.filePath("all.bin"));
    all.open(QIODevice::WriteOnly);
    for (int g = 0; g < kGames; ++g) {
      QByteArray bytes(kGameK * 1024, char(g));
      for (int i = 0; i < bytes.size(); i += 97) bytes[i] = char(i ^ g);
      const QString name = dir.filePath(QString("game%1.gb").arg(g));
      QFile f(name);
      f.open(QIODevice::WriteOnly);
      f.write(bytes);
      all.write(bytes);
      files << name;
      sizes << QString::number(kGameK);
    }
    whole = all.fileName();
  }
};

Roms& Fixture() {
  static Roms roms;
  return roms;
}

void BM_PlainCopy(benchmark::State& state) {
  Roms& r = Fixture();
  const std::filesystem::path from = r.whole.toStdString(), to = r.dir.filePath("copy.bin").toStdString();
  for (auto _ : state) std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  state.SetBytesProcessed(state.iterations() * kGames * kGameK * 1024);
}
BENCHMARK(BM_PlainCopy)->UseRealTime();

// The same copy made as safe as the build's: the bytes on disk before the copy counts as done.
void BM_PlainCopySynced(benchmark::State& state) {
  Roms& r = Fixture();
  const std::filesystem::path from = r.whole.toStdString(), to = r.dir.filePath("copy.bin").toStdString();
  for (auto _ : state) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    const int fd = ::open(to.c_str(), O_WRONLY);
    ::fdatasync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kGames * kGameK * 1024);
}
BENCHMARK(BM_PlainCopySynced)->UseRealTime();

void BM_BuildImage(benchmark::State& state) {
  Roms& r = Fixture();
  const QString image = r.dir.filePath("image.gb");
  for (auto _ : state) quelmix::WriteImage(image, r.files, r.sizes);
  state.SetBytesProcessed(state.iterations() * kGames * kGameK * 1024);
}
BENCHMARK(BM_BuildImage)->UseRealTime();

// Remembers each benchmark's time per iteration for the comparison at the end.
class GoalReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0) seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& t = reporter.seconds;
  if (!t.count("BM_PlainCopy/real_time") || !t.count("BM_PlainCopySynced/real_time") || !t.count("BM_BuildImage/real_time"))
    return 0;  // a filtered run
  const double build = t.at("BM_BuildImage/real_time");
  const double ratio = build / t.at("BM_PlainCopySynced/real_time");
  std::printf("image build / synced plain copy: %.2f (goal %.2f or less)\n", ratio, kGoal);
  std::printf("image build / bare plain copy:   %.2f\n", build / t.at("BM_PlainCopy/real_time"));
  return ratio <= kGoal ? 0 : 1;
}
