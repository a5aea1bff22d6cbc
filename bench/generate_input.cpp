// Writes a benchmark input file that depends only on its kind, size and seed:
//
//   generate_input text   <size> <seed> <output>
//   generate_input random <size> <seed> <output>
//   generate_input compressible <size> <seed> <output>
//
// "text" is a snapshot-like UTF-8 file: a byte-order mark, then CR LF lines of
// words (German umlauts and sharp s among them), integers and decimal numbers.
// "compressible" is a snapshot as repetitive as real ones get: a byte-order
// mark, then runs of a few distinct tokens (words, braces, "=", umlauts, tabs,
// CR LF, one date and one id=NNN), each repeated many times. zlib finds long
// matches everywhere, so deflate is at its fastest and the encoder's other
// work weighs the most. "random" is uniformly random bytes. Sizes are bytes, or with a K, M or G
// suffix binary multiples (16M = 16 MiB). The file has exactly that size.
//
// The generator is splitmix64 with fixed word lists, so the same arguments
// give the same bytes on every machine and compiler.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Below bound, without modulo bias worth caring about for small bounds.
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }

 private:
  std::uint64_t state_;
};

// Umlauts and sharp s written as UTF-8 escapes, so the bytes do not depend on
// the compiler's idea of the source encoding. A literal split right after an
// escape keeps a following letter a-f out of the escape.
constexpr std::string_view kWords[] = {
    "Eintrag",
    "Zustand",
    "Gr\xC3\xB6\xC3\x9F"
    "e",
    "Stra\xC3\x9F"
    "e",
    "\xC3\x9C"
    "bergabe",
    "K\xC3\xA4lte",
    "W\xC3\xA4rme",
    "M\xC3\xBCnze",
    "Schl\xC3\xBCssel",
    "B\xC3\xA4ren",
    "Fl\xC3\xBCgel",
    "L\xC3\xB6wenzahn",
    "Ma\xC3\x9F",
    "Gew\xC3\xA4hr",
    "\xC3\x84nderung",
    "\xC3\x96"
    "ffnung",
    "Spieler",
    "Inventar",
    "Position",
    "Richtung",
    "Ebene",
    "Karte",
    "Quest",
    "Stufe",
    "Erfahrung",
    "Gold",
    "Silber",
    "Eisen",
    "Holz",
    "Stein",
    "Nahrung",
    "Wasser",
    "und",
    "oder",
    "nicht",
    "mit",
    "f\xC3\xBCr",
    "\xC3\xBC"
    "ber",
    "unter",
    "gro\xC3\x9F",
    "klein",
    "s\xC3\xBC\xC3\x9F",
    "sch\xC3\xB6n",
    "m\xC3\xBC"
    "de",
    "fr\xC3\xB6hlich",
    "aktiv",
    "gesperrt",
    "offen",
    "Zeitstempel",
    "Version",
    "Pr\xC3\xBC"
    "fsumme",
};
constexpr std::string_view kSeparators[] = {" ", " ", " ", "; ", "=", ", ", ": "};

void AppendNumber(std::string& out, SplitMix64& random) {
  const std::uint64_t form = random.Below(10);
  if (form < 6) {
    out += std::to_string(random.Below(100000));
  } else if (form < 9) {
    // A German decimal: comma before the fraction.
    out += std::to_string(random.Below(10000));
    out += ',';
    const std::uint64_t cents = random.Below(100);
    if (cents < 10) out += '0';
    out += std::to_string(cents);
  } else {
    out += '-';
    out += std::to_string(random.Below(1000));
  }
}

// One line without its line end: 3 to 18 tokens, most of them words.
void AppendLine(std::string& out, SplitMix64& random) {
  const std::uint64_t tokens = 3 + random.Below(16);
  for (std::uint64_t t = 0; t < tokens; ++t) {
    if (t > 0) out += kSeparators[random.Below(std::size(kSeparators))];
    if (random.Below(10) < 7) {
      out += kWords[random.Below(std::size(kWords))];
    } else {
      AppendNumber(out, random);
    }
  }
}

// Few distinct tokens, repeated in long runs.
constexpr std::string_view kRunTokens[] = {
    "Zustand",
    "=",
    "; ",
    "{",
    "}",
    "\t",
    "aktiv",
    "K\xC3\xA4lte",
    "\r\n",
    "Gr\xC3\xB6\xC3\x9F"
    "e",
    "Position",
    " ",
    "10.12.2016",
    "\xC3\x9C"
    "bergabe",
    "gesperrt",
};

// One run: a group of one to three tokens, repeated, or now and then an id
// that counts up.
void AppendRun(std::string& out, SplitMix64& random, std::uint64_t& id) {
  if (random.Below(32) == 0) {
    out += "id=";
    out += std::to_string(id++);
    out += "\r\n";
    return;
  }
  std::string group;
  for (std::uint64_t n = 1 + random.Below(3); n > 0; --n)
    group += kRunTokens[random.Below(std::size(kRunTokens))];
  for (std::uint64_t n = 1 + random.Below(8); n > 0; --n) out += group;
}

class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) {}
  bool Write(std::string_view bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  }

 private:
  std::FILE* file_;
};

// Appends one piece of the kind's text (a line or a run) to its argument.
using PieceWriter = void (*)(std::string&, SplitMix64&);

bool WriteText(Output& out, std::uint64_t size, SplitMix64& random, PieceWriter appendPiece) {
  std::string chunk;
  std::uint64_t written = 0;
  const std::string_view mark = "\xEF\xBB\xBF";
  chunk.append(mark.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, 3))));
  written += chunk.size();
  std::string line;
  while (written < size) {
    line.clear();
    appendPiece(line, random);
    const std::uint64_t left = size - written;
    if (line.size() > left) {
      // The last piece is cut to fit and still ends with CR LF; its filler is
      // ASCII so that no UTF-8 sequence is left broken.
      line.assign(static_cast<std::size_t>(left), 'x');
      if (left >= 2) line.replace(line.size() - 2, 2, "\r\n");
    }
    chunk += line;
    written += line.size();
    if (chunk.size() >= (1u << 20)) {
      if (!out.Write(chunk)) return false;
      chunk.clear();
    }
  }
  return out.Write(chunk);
}

bool WriteRandom(Output& out, std::uint64_t size, SplitMix64& random) {
  std::vector<char> chunk(1u << 20);
  std::uint64_t written = 0;
  while (written < size) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t v = random.Next();
      std::memcpy(chunk.data() + i, &v, std::min<std::size_t>(8, n - i));
    }
    if (!out.Write(std::string_view(chunk.data(), n))) return false;
    written += n;
  }
  return true;
}

bool ParseSize(const char* text, std::uint64_t& size) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return false;
  std::uint64_t unit = 1;
  if (*end == 'K' || *end == 'k') unit = 1ULL << 10;
  if (*end == 'M' || *end == 'm') unit = 1ULL << 20;
  if (*end == 'G' || *end == 'g') unit = 1ULL << 30;
  if (unit != 1) ++end;
  if (*end != '\0') return false;
  size = value * unit;
  return true;
}

int Usage() {
  std::fputs("usage: generate_input text|compressible|random <size>[K|M|G] <seed> <output>\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  const std::string kind = argv[1];
  std::uint64_t size = 0;
  if ((kind != "text" && kind != "compressible" && kind != "random") || !ParseSize(argv[2], size)) {
    return Usage();
  }
  char* seedEnd = nullptr;
  const std::uint64_t seed = std::strtoull(argv[3], &seedEnd, 0);
  if (seedEnd == argv[3] || *seedEnd != '\0') return Usage();

  std::FILE* file = std::fopen(argv[4], "wb");
  if (file == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  Output out(file);
  SplitMix64 random(seed);
  bool written = false;
  if (kind == "text") {
    written = WriteText(out, size, random, [](std::string& piece, SplitMix64& r) {
      AppendLine(piece, r);
      piece += "\r\n";
    });
  } else if (kind == "compressible") {
    written = WriteText(out, size, random, [](std::string& piece, SplitMix64& r) {
      static std::uint64_t id = 100;
      AppendRun(piece, r, id);
    });
  } else {
    written = WriteRandom(out, size, random);
  }
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[4]);
    return 1;
  }
  return 0;
}
