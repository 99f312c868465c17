/*
 * Reads just enough of a compound file to find one name in its directory. holdsEncryptedPackage
 * opens the file, follows the directory's sector chain and tests the entries in each sector.
 * CompoundFile finds the next sector of a chain through the allocation table, whose own sector
 * numbers it collects as they are needed. Damaged or circular chains end the search instead of
 * running on.
 */
#include "source/ole_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace exporta {

namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFF9;  // above: end of chain, free, FAT...
constexpr std::size_t kEntrySize = 128;

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment.
std::uint32_t le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The file as sectors, with the sector allocation table read as far as a chain needs it.
class CompoundFile {
 public:
  explicit CompoundFile(ByteSource& file) : file_(file) {}

  // Must succeed before the other methods are used: they rely on the header and the sector size
  // set here.
  bool open() {
    header_.resize(512);
    if (file_.read(0, header_.data(), header_.size()) != header_.size()) return false;
    if (std::string_view(header_).substr(0, 8) != kSignature) return false;
    const unsigned shift = static_cast<unsigned char>(header_[0x1E]);
    if (shift != 9 && shift != 12) return false;
    sectorSize_ = std::size_t{1} << shift;
    sectors_ = file_.size() / sectorSize_;  // the header takes the first sector's place
    fatSectorCount_ = le32(&header_[0x2C]);
    nextDifat_ = le32(&header_[0x44]);
    // The header has room for the first 109 sector numbers of the table; next() fetches later
    // ones.
    for (std::size_t k = 0; k < 109 && fatSectors_.size() < fatSectorCount_; ++k)
      fatSectors_.push_back(le32(&header_[0x4C + 4 * k]));
    return true;
  }
  std::uint32_t firstDirectorySector() const { return le32(&header_[0x30]); }
  std::uint64_t sectorCount() const { return sectors_; }

  // The bytes of a sector; false when it lies outside the file.
  bool readSector(std::uint32_t sector, std::string& out) {
    if (sector >= sectors_) return false;
    out.resize(sectorSize_);
    // Sector 0 starts one sector into the file, after the header. Widening before adding 1 keeps
    // the offset from wrapping at 32 bits.
    return file_.read((static_cast<std::uint64_t>(sector) + 1) * sectorSize_, out.data(),
                      sectorSize_) == sectorSize_;
  }

  // The sector after this one in its chain; kLastRegularSector + 1 or more: none.
  std::uint32_t next(std::uint32_t sector) {
    // With 512-byte sectors a table sector holds 128 entries, so the successor of sector 300 is
    // entry 44 of table sector 2. Any failure returns the highest value, which callers take as the
    // end of the chain.
    const std::size_t perSector = sectorSize_ / 4;
    const std::uint64_t index = sector / perSector;
    while (fatSectors_.size() <= index && fatSectors_.size() < fatSectorCount_) {
      // The rest of the table's sectors are listed in the DIFAT chain.
      if (nextDifat_ > kLastRegularSector || ++difatSteps_ > sectors_ ||
          !readSector(nextDifat_, buffer_))
        return ~std::uint32_t{0};
      // The last four bytes of a DIFAT sector link to the next one, so one entry fewer is read:
      // 127 of 128.
      for (std::size_t k = 0; k + 1 < perSector && fatSectors_.size() < fatSectorCount_; ++k)
        fatSectors_.push_back(le32(&buffer_[4 * k]));
      nextDifat_ = le32(&buffer_[sectorSize_ - 4]);
    }
    if (index >= fatSectors_.size() || !readSector(fatSectors_[index], buffer_))
      return ~std::uint32_t{0};
    return le32(&buffer_[4 * (sector % perSector)]);
  }

 private:
  ByteSource& file_;
  // buffer_ is scratch space for next(), overwritten by each table or DIFAT sector it reads.
  // Callers of readSector bring their own string.
  std::string header_, buffer_;
  std::size_t sectorSize_ = 512;
  std::uint64_t sectors_ = 0;
  std::uint32_t fatSectorCount_ = 0;
  std::uint32_t nextDifat_ = 0;
  std::uint64_t difatSteps_ = 0;
  std::vector<std::uint32_t> fatSectors_;
};

bool namesEncryptedPackage(std::string_view entry) {
  // Directory names are UTF-16LE with a closing zero: 16 letters make 32 bytes, plus 2, so the
  // length field must say 34.
  static const std::string kName = [] {
    std::string name;
    for (char c : std::string_view("EncryptedPackage")) name += {c, '\0'};
    return name + std::string(2, '\0');
  }();
  const auto length = static_cast<unsigned char>(entry[0x40]) |
                      static_cast<unsigned>(static_cast<unsigned char>(entry[0x41])) << 8;
  return length == kName.size() && entry.substr(0, kName.size()) == kName && entry[0x42] == 2;
}

}  // namespace

// A start shorter than the signature gives a shorter substr, which simply does not match.
bool isCompoundFile(std::string_view start) { return start.substr(0, 8) == kSignature; }

bool holdsEncryptedPackage(ByteSource& file) {
  CompoundFile compound(file);
  if (!compound.open()) return false;
  std::string sector;
  std::uint64_t steps = 0;
  // The step count ends a chain that loops back on itself, as no honest chain has more links than
  // the file has sectors.
  for (std::uint32_t s = compound.firstDirectorySector();
       s <= kLastRegularSector && steps++ <= compound.sectorCount(); s = compound.next(s)) {
    if (!compound.readSector(s, sector)) return false;
    for (std::size_t at = 0; at + kEntrySize <= sector.size(); at += kEntrySize)
      if (namesEncryptedPackage(std::string_view(sector).substr(at, kEntrySize))) return true;
  }
  return false;
}

}  // namespace exporta
