#include "library/UGameCache.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "common/QuelmixError.h"
#include "common/WholeFile.h"

namespace quelmix {

namespace {

// The file holds single bytes; Latin-1 maps every byte to one character and back unchanged.
QString FromFileBytes(const char* data, qsizetype size) { return QString::fromLatin1(data, size); }

// Whether a text comes back from the file as it went in: one byte per character, and no CR, LF
// or NUL, which would end its line (or the whole text) early and shift every later line.
bool FitsOneLine(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u > 0xFF || u == '\r' || u == '\n' || u == 0) return false;
  }
  return true;
}

// ---- Hashing folded keys ----
// A key hashes as its folded characters. Plain ASCII keys hash as bytes eight at a time, with
// A to Z folded inside the word, so a key read from the file needs no text made to be found.

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// A to Z made a to z in eight ASCII bytes at once (no byte has its top bit set).
inline std::uint64_t FoldWord(std::uint64_t w) {
  const std::uint64_t atLeastA = w + kOnes * (0x80 - 'A');
  const std::uint64_t aboveZ = w + kOnes * (0x80 - 'Z' - 1);
  return w | (((atLeastA & ~aboveZ) & (kOnes * 0x80)) >> 2);
}

inline std::uint64_t Mix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

inline std::uint32_t Finish(std::uint64_t h) {
  h *= 0xD6E8FEB86659FD93ULL;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

constexpr std::uint64_t kAsciiSeed = 0x243F6A8885A308D3ULL, kWideSeed = 0x13198A2E03707344ULL;

// Up to eight bytes as a word, the first in the lowest byte whatever the machine's byte order.
inline std::uint64_t LittleWord(const char* p, qsizetype n) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, static_cast<size_t>(n));
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// ASCII bytes.
std::uint32_t HashBytes(const char* p, qsizetype n) {
  std::uint64_t h = kAsciiSeed ^ static_cast<std::uint64_t>(n);
  for (; n > 0; p += 8, n -= 8) h = Mix(h, FoldWord(LittleWord(p, std::min<qsizetype>(n, 8))));
  return Finish(h);
}

// Characters packed into words as the bytes of the file are: eight ASCII characters a word,
// folded, for the same hash as HashBytes; four characters beyond ASCII a word, unfolded.
template <int kBits>
std::uint32_t HashChars(const QChar* c, qsizetype n) {
  constexpr qsizetype kPerWord = 64 / kBits;
  std::uint64_t h = (kBits == 8 ? kAsciiSeed : kWideSeed) ^ static_cast<std::uint64_t>(n);
  while (n > 0) {
    const qsizetype take = std::min(n, kPerWord);
    std::uint64_t w = 0;
    for (qsizetype i = 0; i < take; ++i) w |= std::uint64_t(c[i].unicode()) << (kBits * i);
    h = Mix(h, kBits == 8 ? FoldWord(w) : w);
    c += take;
    n -= take;
  }
  return Finish(h);
}

std::uint32_t HashAsciiChars(const QChar* c, qsizetype n) { return HashChars<8>(c, n); }
std::uint32_t HashWideChars(const QChar* c, qsizetype n) { return HashChars<16>(c, n); }

bool AllAscii(const QChar* c, qsizetype n) {
  for (qsizetype i = 0; i < n; ++i)
    if (c[i].unicode() >= 0x80) return false;
  return true;
}

// ---- Reading lines ----

// The end of the line that starts at pos, and where the next one starts: CR LF, a lone CR and a
// lone LF all end a line.
qsizetype LineStop(const char* data, qsizetype pos, qsizetype end, qsizetype* next) {
  qsizetype stop = pos;
  while (stop < end && data[stop] != '\r' && data[stop] != '\n') ++stop;
  pos = stop;
  if (pos < end && data[pos] == '\r') ++pos;
  if (pos < end && data[pos] == '\n') ++pos;
  *next = pos;
  return stop;
}

// A count as the program writes it: plain digits. *canonical: the digits are the ones a save
// writes back (no leading zero).
bool PlainNumber(const char* p, qsizetype n, int* value, bool* canonical) {
  if (n <= 0 || n > 9) return false;
  int v = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char c = p[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  *canonical = n == 1 || p[0] != '0';
  return true;
}

// ---- The line ends of a file written by the program ----
// A file whose lines all end in CR LF is walked from its LF bytes alone, found sixty-four bytes
// at a time. Scanning stops at the first block with a CR that is not right before an LF or an
// LF that is not right after a CR; the line walk goes on from there line by line.

constexpr int kChunkBlocks = 64;  // blocks of 64 bytes scanned per call

// Each block's LF bits into lf; carry is the CR bit of the byte before. Answers how many blocks
// were clean: fewer than blocks when one was not.
inline bool TakeBlock(std::uint64_t cr, std::uint64_t lf, std::uint64_t nul, std::uint64_t* out, std::uint64_t* carry) {
  // A NUL ends the text: the walk stops there, and the line reader finds the end.
  if (((cr << 1) | *carry) != lf || nul != 0) return false;
  *carry = cr >> 63;
  *out = lf;
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// *high gathers the top bits of the bytes scanned: none set, the chunk is plain ASCII.
__attribute__((target("avx2"))) int ScanBlocksAvx2(const char* p, int blocks, std::uint64_t* lf, std::uint64_t* carry,
                                                   std::uint32_t* high) {
  const __m256i crv = _mm256_set1_epi8('\r'), lfv = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
  for (int b = 0; b < blocks; ++b, p += 64) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const std::uint64_t cr = std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, crv)))) |
                             std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, crv)))) << 32;
    const std::uint64_t lfs = std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, lfv)))) |
                              std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, lfv)))) << 32;
    const std::uint64_t nul = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(x, y), zero)));
    *high |= std::uint32_t(_mm256_movemask_epi8(_mm256_or_si256(x, y)));
    if (!TakeBlock(cr, lfs, nul, lf + b, carry)) return b;
  }
  return blocks;
}
#endif

int ScanBlocksPlain(const char* p, int blocks, std::uint64_t* lf, std::uint64_t* carry, std::uint32_t* high) {
  for (int b = 0; b < blocks; ++b, p += 64) {
    std::uint64_t cr = 0, lfs = 0, nul = 0;
#if defined(__SSE2__)
    const __m128i crv = _mm_set1_epi8('\r'), lfv = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      cr |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crv)))) << (16 * i);
      lfs |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfv)))) << (16 * i);
      nul |= std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
      *high |= std::uint32_t(_mm_movemask_epi8(v));
    }
#else
    for (int i = 0; i < 64; ++i) {
      cr |= std::uint64_t(p[i] == '\r') << i;
      lfs |= std::uint64_t(p[i] == '\n') << i;
      nul |= std::uint64_t(p[i] == 0);
      *high |= static_cast<unsigned char>(p[i]) >> 7;
    }
#endif
    if (!TakeBlock(cr, lfs, nul, lf + b, carry)) return b;
  }
  return blocks;
}

// For each byte value and rank, the position of that set bit in the byte.
constexpr auto kSelectInByte = [] {
  std::array<std::array<std::uint8_t, 256>, 8> table{};
  for (int v = 0; v < 256; ++v)
    for (int bit = 0, rank = 0; bit < 8; ++bit)
      if (v & (1 << bit)) table[static_cast<size_t>(rank++)][static_cast<size_t>(v)] = static_cast<std::uint8_t>(bit);
  return table;
}();

// The position of the set bit of x that has k set bits below it (k below the count), found from
// byte counts rather than a loop: a line's place in its block is all but random, and so would
// be a loop's end.
inline int SelectBit(std::uint64_t x, int k) {
  std::uint64_t s = x - ((x >> 1) & 0x5555555555555555ULL);
  s = (s & 0x3333333333333333ULL) + ((s >> 2) & 0x3333333333333333ULL);
  s = (s + (s >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  const std::uint64_t upTo = s * kOnes;  // byte i: the set bits in bytes 0 to i
  const std::uint64_t k8 = std::uint64_t(k) * kOnes;
  // The bytes whose running count is at most k come before the wanted one.
  const std::uint64_t before = (((k8 | (kOnes * 0x80)) - upTo) & (kOnes * 0x80)) >> 7;
  const int byte = static_cast<int>((before * kOnes) >> 56);
  const int below = static_cast<int>(((upTo << 8) >> (8 * byte)) & 0xFF);
  const auto bits = static_cast<size_t>((x >> (8 * byte)) & 0xFF);
  return 8 * byte + kSelectInByte[static_cast<size_t>(k - below)][bits];
}

// The LF bytes of the text in order: Next answers the next one, Skip the n-th next one; -1 once
// the text ends or a line end other than CR LF comes first.
template <bool kAvx2>
class CrLfCursor {
public:
  CrLfCursor(const char* data, qsizetype end) : data_(data), end_(end) {}

  qsizetype Next() {
    // The bits in a local: the object's fields live in memory (the scan writes into them).
    std::uint64_t bits = bits_;
    while (bits == 0) {
      if (!Advance()) return -1;
      bits = bits_;
    }
    bits_ = bits & (bits - 1);
    return base_ + std::countr_zero(bits);
  }

  qsizetype Skip(int n) {
    std::uint64_t bits = bits_;
    for (;;) {
      const int here = std::popcount(bits);
      if (n <= here) break;
      n -= here;
      if (!Advance()) return -1;
      bits = bits_;
    }
    const int at = SelectBit(bits, n - 1);
    bits_ = bits & ~((std::uint64_t(2) << at) - 1);
    return base_ + at;
  }

  // Whether the bytes from pos to the last LF answered are all ASCII, as far as the scan tells.
  bool AsciiFrom(qsizetype pos) const { return chunkAscii_ && pos >= chunk_; }

private:
  bool Advance() {
    if (++block_ < blocks_) {
      base_ += 64;
      bits_ = masks_[block_];
      return true;
    }
    if (stopped_) return false;
    const qsizetype next = scanned_;
    const qsizetype whole = (end_ - next) / 64;
    std::uint32_t high = 0;
    if (whole > 0) {
      const int want = static_cast<int>(std::min<qsizetype>(whole, kChunkBlocks));
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (kAvx2)
        blocks_ = ScanBlocksAvx2(data_ + next, want, masks_, &carry_, &high);
      else
#endif
        blocks_ = ScanBlocksPlain(data_ + next, want, masks_, &carry_, &high);
      if (blocks_ < want) stopped_ = true;
    } else {
      // The last bytes, fewer than a block.
      const qsizetype n = end_ - next;
      std::uint64_t cr = 0, lf = 0;
      bool nul = false;
      for (qsizetype i = 0; i < n; ++i) {
        cr |= std::uint64_t(data_[next + i] == '\r') << i;
        lf |= std::uint64_t(data_[next + i] == '\n') << i;
        nul |= data_[next + i] == 0;
        high |= static_cast<unsigned char>(data_[next + i]) >> 7;
      }
      stopped_ = true;
      // A CR as the very last byte ends a line without its LF: that line is never reached.
      const std::uint64_t valid = (std::uint64_t(1) << n) - 1;
      blocks_ = n > 0 && !nul && (((cr << 1) | carry_) & valid) == lf ? 1 : 0;
      masks_[0] = lf;
    }
    scanned_ = next + 64 * qsizetype(blocks_);
    chunk_ = next;
    chunkAscii_ = high == 0;
    block_ = 0;
    base_ = next;
    if (blocks_ == 0) return false;
    bits_ = masks_[0];
    return true;
  }

  const char* data_;
  qsizetype end_;
  qsizetype base_ = 0;     // first byte of the current block
  qsizetype scanned_ = 0;  // first byte not yet scanned
  std::uint64_t bits_ = 0; // LFs of the current block not yet answered
  std::uint64_t carry_ = 0;
  std::uint64_t masks_[kChunkBlocks] = {};
  qsizetype chunk_ = 0;     // first byte of the chunk the masks are of
  bool chunkAscii_ = false; // no byte of it has its top bit set
  int blocks_ = 0;
  int block_ = 0;
  bool stopped_ = false;
};

}  // namespace

// One loaded entry's place in the bytes.
struct LoadedLines {
  qsizetype keyBegin = 0, keyLength = 0, rawBegin = 0, rawEnd = 0;
  int fields = 0;
  bool crlf = false;       // its lines all end in CR LF
  bool canonical = false;  // its count is written as a save writes it
  bool ascii = false;      // the key is known to be plain ASCII (false: not known)
};

namespace {

class EntrySink {
public:
  virtual void Entry(const LoadedLines& lines) = 0;

protected:
  ~EntrySink() = default;
};

struct WalkResult {
  int count = -1;  // the entry count; -1: the first line is no plain count
  int done = 0;    // entries handed to the sink
  int lines = 0;   // lines walked
  qsizetype pos = 0;  // where the rest starts
};

// The entries of a file whose lines end in CR LF, as the program writes it, found from its line
// ends alone. Stops at the first entry that is anything else.
template <bool kAvx2>
inline WalkResult WalkCrLf(const char* data, qsizetype end, EntrySink& sink) {
  WalkResult r;
  CrLfCursor<kAvx2> lfs(data, end);
  const qsizetype lf = lfs.Next();
  bool canonical = false;
  int n = 0;
  if (lf < 0 || !PlainNumber(data, lf - 1, &n, &canonical)) return r;
  r.count = n;
  r.lines = 1;
  r.pos = lf + 1;
  while (r.done < r.count) {
    LoadedLines l;
    l.crlf = true;
    l.keyBegin = r.pos;
    const qsizetype keyLf = lfs.Next();
    if (keyLf < 0) break;
    l.keyLength = keyLf - 1 - r.pos;
    l.ascii = lfs.AsciiFrom(l.keyBegin);
    // The count line read from the bytes; its LF is the first of those the skip below passes.
    const qsizetype digits = keyLf + 1;
    qsizetype p = digits;
    if (p + 2 < end && data[p] >= '0' && data[p] <= '9' && data[p + 1] == '\r') {
      l.fields = data[p++] - '0';  // a single digit, as most records have
      l.canonical = true;
    } else {
      while (p < end && p - digits <= 9 && data[p] != '\r') ++p;
      if (p + 1 >= end || data[p] != '\r' || !PlainNumber(data + digits, p - digits, &l.fields, &l.canonical)) break;
    }
    if (data[p + 1] != '\n') break;
    l.rawBegin = p + 2;
    const qsizetype lastLf = lfs.Skip(l.fields + 1);
    if (lastLf < 0) break;
    l.rawEnd = lastLf + 1;
    sink.Entry(l);
    r.pos = l.rawEnd;
    r.lines += 2 + l.fields;
    ++r.done;
  }
  return r;
}

#if defined(__x86_64__) || defined(__i386__)
// Everything inlined and compiled for the newer instructions (population count above all).
__attribute__((target("avx2,popcnt,bmi,bmi2"), flatten)) WalkResult WalkCrLfAvx2(const char* data, qsizetype end,
                                                                                 EntrySink& sink) {
  return WalkCrLf<true>(data, end, sink);
}
#endif

WalkResult WalkCrLfEntries(const char* data, qsizetype end, EntrySink& sink) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (avx2) return WalkCrLfAvx2(data, end, sink);
#endif
  return WalkCrLf<false>(data, end, sink);
}

// Walks the text of a cache file line by line, counting lines for the error texts.
class LineReader {
public:
  LineReader(const char* data, qsizetype end, qsizetype pos, int line, const QString& name)
      : data_(data), end_(end), pos_(pos), line_(line), name_(name) {}

  bool AtEnd() const { return pos_ >= end_; }
  qsizetype Pos() const { return pos_; }

  // The next line's bytes, without its line break.
  QByteArrayView NextLine(const char* what) {
    ++line_;
    if (AtEnd())
      Fail(QString("the file ends here, but %1 was expected").arg(QString::fromLatin1(what)));
    const qsizetype start = pos_;
    const qsizetype stop = LineStop(data_, start, end_, &pos_);
    return QByteArrayView(data_ + start, stop - start);
  }

  int NextNumber(const char* what, bool* canonical) {
    const QByteArrayView line = NextLine(what);
    int value = 0;
    if (PlainNumber(line.data(), line.size(), &value, canonical)) return value;
    *canonical = false;
    const QString text = FromFileBytes(line.data(), line.size());
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
    if (!ok || text.trimmed().isEmpty())
      Fail(QString("%1 was expected, found \"%2\"").arg(QString::fromLatin1(what), text));
    return value;
  }

  [[noreturn]] void Fail(const QString& why) const {
    const QString message = QString("%1 line %2: %3.").arg(name_).arg(line_).arg(why);
    throw QuelmixError(message.toUtf8().toStdString());
  }

private:
  const char* data_;
  qsizetype end_;
  qsizetype pos_;
  int line_;
  QString name_;
};

}  // namespace


// A key looked for or added, folded and hashed once.
struct TGameCache::Query {
  FoldedKey key;
  std::uint32_t hash = 0;
  QString folded;  // the folded text of a key that is not plain ASCII

  static Query OfText(const QString& text) {
    Query q;
    if (AllAscii(text.constData(), text.size())) {
      q.key = FoldedKey{nullptr, text.constData(), text.size(), true};
    } else {
      q.folded = text.toCaseFolded();
      q.key = FoldedKey{nullptr, q.folded.constData(), q.folded.size(), false};
    }
    q.hash = HashKey(q.key);
    return q;
  }
};

// How a load goes on. Into an empty cache, a file whose keys ascend can hold no key twice: its
// entries are only appended. Once a key does not ascend, or when the cache held entries
// before, each one is looked up.
struct TGameCache::LoadState {
  bool lookUp = false;
  const char* lastKey = nullptr;  // the entry before, when its key is ASCII bytes of this load
  qsizetype lastLength = 0;
};

namespace {

template <class A, class B>
int CompareKeys(const A& a, const B& b) {
  const qsizetype n = std::min(a.size, b.size);
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a.At(i), y = b.At(i);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
}

bool AsciiBytes(const char* p, qsizetype n) {
  std::uint64_t high = 0;
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
  }
  for (; n > 0; --n) high |= static_cast<unsigned char>(*p++);
  return (high & (kOnes * 0x80)) == 0;
}

// Folded order of two ASCII keys, eight bytes at a time while they agree.
bool AsciiLess(const char* x, qsizetype xn, const char* y, qsizetype yn) {
  const qsizetype n = std::min(xn, yn);
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    if (u == v) continue;
    u = FoldWord(u);
    v = FoldWord(v);
    if (u != v) return __builtin_bswap64(u) < __builtin_bswap64(v);
  }
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(x[i]), d = static_cast<unsigned char>(y[i]);
    if (c >= 'A' && c <= 'Z') c += 32;
    if (d >= 'A' && d <= 'Z') d += 32;
    if (c != d) return c < d;
  }
  return xn < yn;
}

// A word's bytes as one number in text order.
inline std::uint64_t InTextOrder(std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
  return w;
}

// The low n bytes of a word set (n from 0 to 8 and beyond).
inline std::uint64_t LowBytes(qsizetype n) {
  return n >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * std::max<qsizetype>(n, 0))) - 1;
}

// Whether the ASCII key comes after the ASCII key prev in folded order; both lie before limit.
bool FoldedAfter(const char* prev, qsizetype pn, const char* key, qsizetype kn, const char* limit) {
  if (std::endian::native != std::endian::little || prev >= key || limit - (key + kn) < 8)
    return AsciiLess(prev, pn, key, kn);
  // Whole words of the part both keys have; past it the longer key comes after.
  const qsizetype n = std::min(pn, kn);
  for (qsizetype i = 0; i < n; i += 8) {
    std::uint64_t k, p;
    std::memcpy(&k, key + i, 8);
    std::memcpy(&p, prev + i, 8);
    if (i + 8 > n) {
      k &= LowBytes(n - i);
      p &= LowBytes(n - i);
    }
    if (k == p) continue;
    const std::uint64_t fk = FoldWord(k), fp = FoldWord(p);
    if (fk != fp) return InTextOrder(fk) > InTextOrder(fp);
  }
  return kn > pn;
}

}  // namespace

TGameCache::Texts& TGameCache::TextsOf(const Entry& e) const {
  if (e.texts < 0) {
    e.texts = static_cast<std::int32_t>(texts_.size());
    texts_.emplace_back();
  }
  return texts_[static_cast<size_t>(e.texts)];
}

TGameCache::FoldedKey TGameCache::KeyOf(const Entry& e) const {
  if (e.texts >= 0) {
    const Texts& t = texts_[static_cast<size_t>(e.texts)];
    if (!t.folded.isNull()) return FoldedKey{nullptr, t.folded.constData(), t.folded.size(), false};
    if (e.keyLength < 0) return FoldedKey{nullptr, t.key.constData(), t.key.size(), true};
  }
  return FoldedKey{buffers_[static_cast<size_t>(e.keyBuffer)].constData() + e.keyBegin, nullptr, e.keyLength, true};
}

const QString& TGameCache::KeyText(const Entry& e) const {
  Texts& t = TextsOf(e);
  if (t.key.isNull() && e.keyLength >= 0)
    t.key = FromFileBytes(buffers_[static_cast<size_t>(e.keyBuffer)].constData() + e.keyBegin, e.keyLength);
  return t.key;
}

std::uint32_t TGameCache::HashKey(const FoldedKey& k) {
  if (k.bytes) return HashBytes(k.bytes, k.size);
  // Folding can end in plain ASCII (the Kelvin sign is a k): it hashes as such.
  if (k.lower || AllAscii(k.chars, k.size)) return HashAsciiChars(k.chars, k.size);
  return HashWideChars(k.chars, k.size);
}

std::uint32_t TGameCache::HashOf(const Entry& e) const {
  if (!e.hashed) {
    e.hash = HashKey(KeyOf(e));
    e.hashed = true;
  }
  return e.hash;
}

bool TGameCache::Less(const Entry& a, const Entry& b) const {
  const FoldedKey x = KeyOf(a), y = KeyOf(b);
  if (x.bytes && y.bytes) return AsciiLess(x.bytes, x.size, y.bytes, y.size);
  return CompareKeys(x, y) < 0;
}

void TGameCache::Grow(size_t entries) const {
  if (entries * 2 <= buckets_.size()) return;
  size_t size = 64;
  while (size < entries * 2) size *= 2;
  buckets_.assign(size, Bucket{0, -1});
  const size_t mask = size - 1;
  for (size_t i = 0; i < indexed_; ++i) {
    size_t at = entries_[i].hash & mask;
    while (buckets_[at].index >= 0) at = (at + 1) & mask;
    buckets_[at] = Bucket{entries_[i].hash, static_cast<int>(i)};
  }
}

void TGameCache::EnsureIndex() const {
  if (indexed_ == entries_.size()) return;
  Grow(entries_.size());
  const size_t mask = buckets_.size() - 1;
  for (size_t i = indexed_; i < entries_.size(); ++i) {
    const std::uint32_t hash = HashOf(entries_[i]);
    size_t at = hash & mask;
    while (buckets_[at].index >= 0) at = (at + 1) & mask;
    buckets_[at] = Bucket{hash, static_cast<int>(i)};
  }
  indexed_ = entries_.size();
}

int TGameCache::Locate(const Query& q) const {
  if (next_ < entries_.size()) {
    const Entry& e = entries_[next_];
    if ((!e.hashed || e.hash == q.hash) && CompareKeys(KeyOf(e), q.key) == 0) return static_cast<int>(next_++);
  }
  if (entries_.empty()) return -1;
  EnsureIndex();
  const size_t mask = buckets_.size() - 1;
  for (size_t at = q.hash & mask;; at = (at + 1) & mask) {
    const Bucket& b = buckets_[at];
    if (b.index < 0) return -1;
    if (b.hash == q.hash && CompareKeys(KeyOf(entries_[static_cast<size_t>(b.index)]), q.key) == 0) {
      next_ = static_cast<size_t>(b.index) + 1;
      return b.index;
    }
  }
}

int TGameCache::Slot(const Query& q, const QString* keyText, bool* created) {
  EnsureIndex();
  Grow(entries_.size() + 1);
  const size_t mask = buckets_.size() - 1;
  size_t at = q.hash & mask;
  for (;; at = (at + 1) & mask) {
    const Bucket& b = buckets_[at];
    if (b.index < 0) break;
    if (b.hash == q.hash && CompareKeys(KeyOf(entries_[static_cast<size_t>(b.index)]), q.key) == 0) {
      *created = false;
      return b.index;
    }
  }
  const int index = static_cast<int>(entries_.size());
  buckets_[at] = Bucket{q.hash, index};
  Entry& e = entries_.emplace_back();
  indexed_ = entries_.size();
  e.hash = q.hash;
  e.hashed = true;
  if (keyText || !q.folded.isNull()) {
    Texts& t = TextsOf(e);
    if (keyText) t.key = *keyText;
    t.folded = q.folded;
  }
  *created = true;
  return index;
}

void TGameCache::NoteOrder(size_t index) {
  if (ordered_ && index > 0 && !Less(entries_[index - 1], entries_[index])) ordered_ = false;
}

// A field's text. Twenty thousand records hold few distinct texts but their titles and dates:
// the File Name is the key again, "No" and "Yes" are shared, and so are the sizes.
QString TGameCache::FieldText(QLatin1StringView text, const QString& key) const {
  static const QString yes = QStringLiteral("Yes"), no = QStringLiteral("No");
  const qsizetype n = text.size();
  const char* p = text.data();
  if (n == 0) return QString();
  if (n == 2 && p[0] == 'N' && p[1] == 'o') return no;
  if (n == 3 && p[0] == 'Y' && p[1] == 'e' && p[2] == 's') return yes;
  if (n <= 5 && (n == 1 || p[0] != '0') && std::all_of(p, p + n, [](char c) { return c >= '0' && c <= '9'; })) {
    int value = 0;
    for (qsizetype i = 0; i < n; ++i) value = value * 10 + (p[i] - '0');
    auto& slot = numbers_[(static_cast<std::uint32_t>(value) * 2654435761u) >> 26];
    if (slot.first != value || slot.second.isNull()) slot = {value, QString(text)};
    return slot.second;
  }
  if (key == text) return key;
  return QString(text);
}

const GameRecord& TGameCache::RecordOf(const Entry& e) const {
  const QString& key = KeyText(e);
  Texts& t = texts_[static_cast<size_t>(e.texts)];
  if (t.made) return t.record;
  const char* data = buffers_[static_cast<size_t>(e.buffer)].constData();
  GameRecord record;
  record.reserve(e.rawFields);
  qsizetype pos = e.rawBegin;
  for (int i = 0; i < e.rawFields; ++i) {
    const qsizetype start = pos;
    const qsizetype stop = LineStop(data, start, e.rawEnd, &pos);
    const QLatin1StringView text(data + start, stop - start);
    record << FieldText(text, key);
  }
  // The bytes still hold the record: a save writes them as they are.
  t.record = std::move(record);
  t.made = true;
  return t.record;
}

void TGameCache::Add(const QString& key, const GameRecord& record) {
  bool created = false;
  const int index = Slot(Query::OfText(key), &key, &created);
  Entry& e = entries_[static_cast<size_t>(index)];
  Texts& t = TextsOf(e);
  t.record = record;
  t.made = true;
  e.raw = false;
  if (created) NoteOrder(static_cast<size_t>(index));
}

bool TGameCache::Find(const QString& key, GameRecord& record) const {
  const int at = Locate(Query::OfText(key));
  if (at < 0) return false;
  record = RecordOf(entries_[static_cast<size_t>(at)]);
  return true;
}

bool TGameCache::FindNextExact(const char* name, GameRecord& record, QString& key) const {
  if (next_ >= entries_.size()) return false;
  const Entry& e = entries_[next_];
  const FoldedKey k = KeyOf(e);
  if (k.bytes) {
    // ASCII bytes without NUL: a shorter name stops at its own NUL.
    for (qsizetype i = 0; i < k.size; ++i)
      if (name[i] != k.bytes[i]) return false;
    if (name[k.size] != 0) return false;
  } else {
    const QString& text = KeyText(e);
    const qsizetype n = text.size();
    const QChar* c = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(name[i]);
      if (b == 0 || b >= 0x80 || c[i].unicode() != b) return false;
    }
    if (name[n] != 0) return false;
  }
  record = RecordOf(e);
  key = KeyText(e);
  ++next_;
  return true;
}

void TGameCache::setItem(const QString& key, int index, const QString& value) {
  const int at = Locate(Query::OfText(key));
  if (at < 0) throw QuelmixError("bad idx for TGameCache.setItem");
  Entry& e = entries_[static_cast<size_t>(at)];
  RecordOf(e);
  GameRecord& record = texts_[static_cast<size_t>(e.texts)].record;
  if (index < 0 || index >= record.size()) throw QuelmixError("bad idx for TGameCache.setItem");
  record[index] = value;
  e.raw = false;
}

void TGameCache::Clear() {
  entries_.clear();
  texts_.clear();
  buffers_.clear();
  // The table keeps its size: a cache filled once is usually filled again to the same size.
  std::fill(buckets_.begin(), buckets_.end(), Bucket{0, -1});
  indexed_ = 0;
  ordered_ = true;
  next_ = 0;
}

QStringList TGameCache::Keys() const {
  std::vector<const Entry*> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& e : entries_) sorted.push_back(&e);
  if (!ordered_)
    std::sort(sorted.begin(), sorted.end(), [this](const Entry* a, const Entry* b) { return Less(*a, *b); });
  QStringList keys;
  keys.reserve(static_cast<qsizetype>(sorted.size()));
  for (const Entry* e : sorted) keys << KeyText(*e);
  return keys;
}

QByteArray TGameCache::SaveToBytes() const {
  std::vector<const Entry*> order;
  order.reserve(entries_.size());
  // An entry the file cannot hold (a line break or a character beyond one byte in its key, a file
  // name, or in a field) is left out: written, it would come back under another name or break
  // every entry after it. Its game is read again from its header at the next directory read.
  // Keys and records still in a loaded file's bytes came from one line each and fit.
  for (const Entry& e : entries_) {
    if (!e.raw) {
      const Texts& t = texts_[static_cast<size_t>(e.texts)];
      if (e.keyLength < 0 && !FitsOneLine(t.key)) continue;
      if (!std::all_of(t.record.begin(), t.record.end(), FitsOneLine)) continue;
    }
    order.push_back(&e);
  }
  // Key order. The entries are kept in the order they came, and those loaded from the file came
  // in key order: sorting the ones added since and merging them in is enough.
  if (!ordered_) {
    const auto less = [this](const Entry* a, const Entry* b) { return Less(*a, *b); };
    const auto added = std::is_sorted_until(order.begin(), order.end(), less);
    std::sort(added, order.end(), less);
    std::inplace_merge(order.begin(), added, order.end(), less);
  }

  // Room for the worst case, then the bytes straight into it: no text made per line. A line of
  // the bytes may grow by a byte (its lone CR or LF made CR LF), or two if it had no end.
  qsizetype room = 24;
  for (const Entry* e : order) {
    room += (e->keyLength >= 0 ? e->keyLength : texts_[static_cast<size_t>(e->texts)].key.size()) + 2 + 13;
    if (e->raw) room += qsizetype(e->rawEnd) - qsizetype(e->rawBegin) + 2 * qsizetype(e->rawFields);
    else
      for (const QString& field : texts_[static_cast<size_t>(e->texts)].record) room += field.size() + 2;
  }
  QByteArray out(room, Qt::Uninitialized);
  char* const start = out.data();
  char* p = start;
  auto bytes = [&p](const char* data, qsizetype size) {
    std::memcpy(p, data, static_cast<size_t>(size));
    p += size;
  };
  auto crlf = [&p] {
    p[0] = '\r';
    p[1] = '\n';
    p += 2;
  };
  auto number = [&p, &crlf](qsizetype value) {
    p = std::to_chars(p, p + 20, value).ptr;
    crlf();
  };
  auto text = [&p, &crlf](const QString& t) {
    // The file holds single bytes; what does not fit one is written as '?', as toLatin1 does.
    for (QChar c : t) *p++ = c.unicode() < 0x100 ? char(c.unicode()) : '?';
    crlf();
  };
  number(qsizetype(order.size()));
  for (size_t i = 0; i < order.size(); ++i) {
    const Entry* e = order[i];
    const char* data = e->raw ? buffers_[static_cast<size_t>(e->buffer)].constData() : nullptr;
    if (e->raw && e->verbatim) {
      // Untouched since it was loaded, and written as it stands: the entries that follow it in
      // the bytes go out with it in one copy.
      std::uint32_t end = e->rawEnd;
      while (i + 1 < order.size() && order[i + 1]->raw && order[i + 1]->verbatim && order[i + 1]->buffer == e->buffer &&
             order[i + 1]->keyBegin == end)
        end = order[++i]->rawEnd;
      bytes(data + e->keyBegin, qsizetype(end) - qsizetype(e->keyBegin));
      continue;
    }
    if (e->keyLength >= 0) {
      bytes(buffers_[static_cast<size_t>(e->keyBuffer)].constData() + e->keyBegin, e->keyLength);
      crlf();
    } else {
      text(texts_[static_cast<size_t>(e->texts)].key);
    }
    if (!e->raw) {
      const GameRecord& record = texts_[static_cast<size_t>(e->texts)].record;
      number(record.size());
      for (const QString& field : record) text(field);
      continue;
    }
    number(e->rawFields);
    if (e->crlf) {
      bytes(data + e->rawBegin, qsizetype(e->rawEnd) - qsizetype(e->rawBegin));
      continue;
    }
    // Its lines go out as they came in, ends made CR LF.
    qsizetype pos = e->rawBegin;
    for (int f = 0; f < e->rawFields; ++f) {
      const qsizetype from = pos;
      const qsizetype stop = LineStop(data, from, e->rawEnd, &pos);
      bytes(data + from, stop - from);
      crlf();
    }
  }
  out.resize(p - start);
  return out;
}

void TGameCache::SaveToFile(const QString& fileName, WholeFile::Durability durability) const {
  QString why;
  if (!WriteWholeFile(fileName, SaveToBytes(), &why, durability))
    throw QuelmixError(QString("Cannot write %1: %2").arg(fileName, why).toUtf8().toStdString());
}

void TGameCache::StoreLoaded(Entry& e, int buffer, const LoadedLines& l, bool created) {
  if (created) {
    e.keyBegin = static_cast<std::uint32_t>(l.keyBegin);
    e.keyLength = static_cast<std::int32_t>(l.keyLength);
    e.keyBuffer = buffer;
  }
  e.raw = true;
  e.rawBegin = static_cast<std::uint32_t>(l.rawBegin);
  e.rawEnd = static_cast<std::uint32_t>(l.rawEnd);
  e.rawFields = std::max(l.fields, 0);
  e.buffer = buffer;
  e.crlf = l.crlf;
  // A later entry of the same key keeps the first one's spelling: its own key line is not it.
  e.verbatim = created && l.crlf && l.canonical;
}

void TGameCache::AddLoaded(int buffer, const LoadedLines& l, LoadState& state) {
  const char* key = buffers_[static_cast<size_t>(buffer)].constData() + l.keyBegin;
  const bool ascii = AsciiBytes(key, l.keyLength);
  QString folded;
  if (!ascii) folded = FromFileBytes(key, l.keyLength).toCaseFolded();
  const FoldedKey view = ascii ? FoldedKey{key, nullptr, l.keyLength, true}
                               : FoldedKey{nullptr, folded.constData(), folded.size(), false};
  if (!state.lookUp && !entries_.empty()) {
    bool ascends = false;
    if (state.lastKey && ascii) {
      ascends = AsciiLess(state.lastKey, state.lastLength, key, l.keyLength);
    } else {
      const FoldedKey last = KeyOf(entries_.back());
      ascends = last.bytes && view.bytes ? AsciiLess(last.bytes, last.size, view.bytes, view.size)
                                         : CompareKeys(last, view) < 0;
    }
    if (!ascends) state.lookUp = true;
  }
  state.lastKey = ascii ? key : nullptr;
  state.lastLength = l.keyLength;
  int index = static_cast<int>(entries_.size());
  bool created = true;
  if (state.lookUp) {
    Query q;
    q.key = view;
    q.folded = folded;
    q.hash = HashKey(view);
    index = Slot(q, nullptr, &created);
  } else {
    entries_.emplace_back();
    if (!ascii) TextsOf(entries_.back()).folded = folded;
  }
  Entry& e = entries_[static_cast<size_t>(index)];
  if (!created && e.texts >= 0) {
    Texts& t = texts_[static_cast<size_t>(e.texts)];
    t.record = GameRecord();
    t.made = false;
  }
  StoreLoaded(e, buffer, l, created);
  if (created && state.lookUp) NoteOrder(static_cast<size_t>(index));
}

void TGameCache::LoadFromBytes(const QByteArray& bytes, const QString& name) {
  // Keys and records point into the bytes until they are asked for, by 32-bit offsets.
  if (bytes.size() > qsizetype(0xFFFFFFF0))
    throw QuelmixError(QString("%1: the file is too large for a game cache.").arg(name).toUtf8().toStdString());
  // Bytes that are not the array's own (raw data) may go away after the call: those are copied.
  QByteArray kept = bytes;
  if (kept.capacity() < kept.size()) kept = QByteArray(bytes.constData(), bytes.size());
  const char* data = kept.constData();
  const qsizetype size = kept.size();
  // Room for the entries the text can hold at all (three bytes each at the least): the count of
  // a damaged file must not ask for more.
  {
    int n = 0;
    bool canonical = false;
    const char* stop = std::find_if(data, data + std::min<qsizetype>(size, 12), [](char c) { return c == '\r' || c == '\n' || c == 0; });
    if (PlainNumber(data, stop - data, &n, &canonical)) entries_.reserve(entries_.size() + size_t(std::min<qsizetype>(n, size / 3)));
  }
  const int buffer = static_cast<int>(buffers_.size());
  buffers_.push_back(kept);

  LoadState state;
  state.lookUp = !entries_.empty();
  struct Sink final : EntrySink {
    TGameCache* cache;
    const char* data;
    const char* limit;
    int buffer;
    LoadState* state;
    void Entry(const LoadedLines& e) override {
      const char* key = data + e.keyBegin;
      // The common case, a file in key order into an empty cache: the entry is only appended.
      if (!state->lookUp && (e.ascii || AsciiBytes(key, e.keyLength)) &&
          (state->lastKey ? FoldedAfter(state->lastKey, state->lastLength, key, e.keyLength, limit)
                          : cache->entries_.empty())) {
        cache->StoreLoaded(cache->entries_.emplace_back(), buffer, e, true);
        state->lastKey = key;
        state->lastLength = e.keyLength;
        return;
      }
      cache->AddLoaded(buffer, e, *state);
    }
  } sink;
  sink.cache = this;
  sink.data = data;
  sink.limit = data + size;
  sink.buffer = buffer;
  sink.state = &state;
  const WalkResult walked = WalkCrLfEntries(data, size, sink);
  int count = walked.count, done = walked.done;
  if (count >= 0 && done >= count) return;
  // A NUL byte ends the text.
  const qsizetype end = static_cast<qsizetype>(qstrnlen(data, static_cast<uint>(size)));
  // The rest line by line, with every kind of line end, and the errors named by their line.
  LineReader lines(data, end, walked.pos, walked.lines, name);
  bool canonical = false;
  if (count < 0) count = lines.NextNumber("the number of entries", &canonical);
  for (; done < count; ++done) {
    LoadedLines l;
    const QByteArrayView keyLine = lines.NextLine("the key of an entry");
    l.keyBegin = keyLine.data() - data;
    l.keyLength = keyLine.size();
    l.fields = lines.NextNumber("the number of fields of an entry", &l.canonical);
    l.rawBegin = lines.Pos();
    for (int i = 0; i < l.fields; ++i) lines.NextLine("a field of an entry");
    l.rawEnd = lines.Pos();
    AddLoaded(buffer, l, state);
  }
}

void TGameCache::LoadFromFile(const QString& fileName) {
  auto fail = [&fileName](int e) {
    throw QuelmixError(QString("Cannot read %1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(e))).toUtf8().toStdString());
  };
  // Read whole in one call, as large as the file is; a file that grows meanwhile is read on.
  const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    fail(e);
  }
  QByteArray bytes(S_ISREG(st.st_mode) ? qsizetype(st.st_size) : qsizetype(4096), Qt::Uninitialized);
  qsizetype have = 0;
  char more[4096];
  for (;;) {
    // Once the size it had is read, the rest (if it grew) comes through a small buffer.
    const bool full = have == bytes.size();
    const ssize_t got = full ? ::read(fd, more, sizeof more)
                             : ::read(fd, bytes.data() + have, static_cast<size_t>(bytes.size() - have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int e = errno;
      ::close(fd);
      fail(e);
    }
    if (got == 0) break;
    if (full) bytes.append(more, got);
    have += got;
  }
  ::close(fd);
  bytes.truncate(have);
  LoadFromBytes(bytes, QFileInfo(fileName).fileName());
}

void LoadCacheFile(TGameCache& cache, const QString& fileName) {
  if (!QFileInfo::exists(fileName)) return;
  try {
    cache.LoadFromFile(fileName);
  } catch (const QuelmixError& e) {
    const QString kept = fileName + ".bad";
    QFile::remove(kept);
    std::string text = e.what();
    if (QFile::copy(fileName, kept))
      text += " The file as it was is kept as " + QFileInfo(kept).fileName().toStdString() + ".";
    throw QuelmixError(text);
  }
}

}  // namespace quelmix
