/*
 * Keeps per-client header texts in a dBASE table through shapelib, and writes and walks its own
 * dBASE III style B-tree index on the trimmed client code beside it. Every save writes the table
 * record and then rebuilds the whole index from the table, so the index is always derived from the
 * table. Lookups go through Seek, and FindRecord checks the index's answer against the CLIENT
 * field, rebuilding once when the two disagree. Record numbers are counted from 0 toward shapelib
 * and callers, and from 1 inside the index file.
 */
#include "tool/header_table.h"

#include <shapefil.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "tool/text_codec.h"

namespace brenlow {
namespace {

// Name and width of one character field as handed to DBFAddField.
struct FieldInfo {
  const char *name;
  int length;
};

// CLIENT first, then L1, L1MODE, L1JUST, ... L6JUST; all character fields.
std::vector<FieldInfo> DefineHeaderTable() {
  static const char *const kNames[] = {"L1", "L1MODE", "L1JUST", "L2", "L2MODE", "L2JUST",
                                       "L3", "L3MODE", "L3JUST", "L4", "L4MODE", "L4JUST",
                                       "L5", "L5MODE", "L5JUST", "L6", "L6MODE", "L6JUST"};
  // CLIENT is field 0, which LineField, ModeField and JustField assume.
  std::vector<FieldInfo> fields{{"CLIENT", kClientWidth}};
  for (int i = 0; i < 18; ++i) {
    // i % 3 picks the field's kind: 0 is a line (32), 1 a mode (24), 2 a justification (15); so L1
    // gets 32, L1MODE 24 and L1JUST 15.
    const int length = i % 3 == 0 ? kLineWidth : i % 3 == 1 ? kModeWidth : kJustWidth;
    fields.push_back({kNames[i], length});
  }
  return fields;
}

int LineField(int line) { return 1 + 3 * line; }
int ModeField(int line) { return 2 + 3 * line; }
int JustField(int line) { return 3 + 3 * line; }

// dBASE language driver 0xCB: Greek, Windows-1253.
constexpr const char *kGreekWindowsDriver = "LDID/203";

// ---- the dBASE III index file on ALLTRIM(CLIENT)

constexpr int kBlock = 512;
constexpr int kKeyLength = kClientWidth;
// A 4-byte child block, a 4-byte record number and the key rounded up to a multiple of 4: 8 + 20 =
// 28 bytes.
constexpr int kEntrySize = 8 + ((kKeyLength + 3) / 4) * 4;
// The block less its 4-byte count, divided by the entry size: 508 / 28 = 18. With 18 keys, an
// inner block's right child lands at 4 + 18 * 28 = 508, the block's last word.
constexpr int kKeysPerBlock = (kBlock - 4) / kEntrySize;
constexpr const char *kKeyExpression = "ALLTRIM(CLIENT)";

// In a leaf, child is 0 and record is set; in an inner block, record is 0 and child names the
// subtree whose highest key is key.
struct IndexEntry {
  QByteArray key;  // blank-padded to kKeyLength
  uint32_t child = 0;
  uint32_t record = 0;  // from 1
};

// Cut or blank-padded to exactly 20 bytes, so keys compare bytewise at a fixed width and the
// memcpy in NodeBlock always has kKeyLength bytes to copy.
QByteArray PaddedKey(QByteArray key) {
  key.truncate(kKeyLength);
  return key.leftJustified(kKeyLength, ' ');
}

// Little-endian; Get32 reads the value back the same way.
void Put32(QByteArray &block, int at, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void Put16(QByteArray &block, int at, uint16_t value) {
  block[at] = static_cast<char>(value & 0xFF);
  block[at + 1] = static_cast<char>(value >> 8);
}
uint32_t Get32(const QByteArray &bytes, qsizetype at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Key count in the first word, then the entries; unused bytes stay zero.
QByteArray NodeBlock(const std::vector<IndexEntry> &entries, uint32_t right_child) {
  QByteArray block(kBlock, '\0');
  Put32(block, 0, static_cast<uint32_t>(entries.size()));
  int at = 4;
  for (const IndexEntry &entry : entries) {
    Put32(block, at, entry.child);
    Put32(block, at + 4, entry.record);
    std::memcpy(block.data() + at + 8, entry.key.constData(), kKeyLength);
    at += kEntrySize;
  }
  // An inner block's last child hangs after its keys, with no key of its own.
  if (right_child) Put32(block, at, right_child);
  return block;
}

// Builds the whole B-tree bottom up from the sorted keys.
QByteArray IndexFile(std::vector<IndexEntry> keys) {
  // Bytewise order, the same order SeekIndex compares in; stable, so equal client codes keep their
  // record order.
  std::stable_sort(keys.begin(), keys.end(), [](const IndexEntry &a, const IndexEntry &b) { return a.key < b.key; });
  std::vector<QByteArray> blocks;  // blocks[0] is block 1
  struct Built {
    uint32_t block;
    QByteArray highest;
  };
  std::vector<Built> level;
  std::size_t next = 0;
  // A do-while, so an empty table still gets one empty leaf, block 1, as its root, with an
  // all-blank highest key.
  do {
    const std::size_t end = std::min(keys.size(), next + kKeysPerBlock);
    std::vector<IndexEntry> leaf(keys.begin() + static_cast<std::ptrdiff_t>(next),
                                 keys.begin() + static_cast<std::ptrdiff_t>(end));
    blocks.push_back(NodeBlock(leaf, 0));
    // Block numbers start at 1 because block 0 of the file is the header; each block keeps its
    // highest key for the level above.
    level.push_back({static_cast<uint32_t>(blocks.size()), leaf.empty() ? PaddedKey({}) : leaf.back().key});
    next = end;
  } while (next < keys.size());
  // Each pass puts up to 19 children under one parent: the first 18 give their highest keys as
  // entries and the last becomes the right child. For example, 40 keys make leaves 1 to 3 (18, 18
  // and 4 keys) and a root, block 4, that holds the keys of leaves 1 and 2 with leaf 3 as its
  // right child.
  while (level.size() > 1) {
    std::vector<Built> parents;
    for (std::size_t first = 0; first < level.size(); first += kKeysPerBlock + 1) {
      // A group of a single child, such as the 20th of 20, gives a parent with no keys and only a
      // right child.
      const std::size_t last = std::min(level.size(), first + kKeysPerBlock + 1) - 1;
      std::vector<IndexEntry> inner;
      for (std::size_t i = first; i < last; ++i) inner.push_back({level[i].highest, level[i].block, 0});
      blocks.push_back(NodeBlock(inner, level[last].block));
      parents.push_back({static_cast<uint32_t>(blocks.size()), level[last].highest});
    }
    level = std::move(parents);
  }
  // Root block, next free block number (all blocks plus the header), key length, keys per block,
  // key type, entry size and, from byte 22, the key expression.
  QByteArray header(kBlock, '\0');
  Put32(header, 0, level.front().block);
  Put32(header, 4, static_cast<uint32_t>(blocks.size() + 1));
  Put16(header, 12, kKeyLength);
  Put16(header, 14, kKeysPerBlock);
  Put16(header, 16, 0);  // character keys
  Put16(header, 18, kEntrySize);
  std::memcpy(header.data() + 22, kKeyExpression, std::strlen(kKeyExpression));
  QByteArray file = header;
  for (const QByteArray &block : blocks) file += block;
  return file;
}

// The record number (from 1) stored for key, 0 when there is none or the
// file is not an index we can walk.
uint32_t SeekIndex(const QByteArray &file, const QByteArray &key) {
  // The file must hold the header and at least one node, in whole blocks; anything else is not
  // walked.
  if (file.size() < 2 * kBlock || file.size() % kBlock != 0) return 0;
  const qsizetype blocks = file.size() / kBlock;
  uint32_t block = Get32(file, 0);
  // Bounding the depth by the block count ends a walk whose child pointers form a cycle.
  for (qsizetype depth = 0; depth < blocks; ++depth) {  // a walk longer than the file is a loop
    if (block < 1 || block >= blocks) return 0;
    const qsizetype base = static_cast<qsizetype>(block) * kBlock;
    const uint32_t count = Get32(file, base);
    if (count > static_cast<uint32_t>(kKeysPerBlock)) return 0;
    // The first child pointer (or an inner block's only one) is 0 in a leaf.
    const bool leaf = Get32(file, base + 4) == 0;
    uint32_t child = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const qsizetype at = base + 4 + static_cast<qsizetype>(i) * kEntrySize;
      const QByteArray entry_key = file.mid(at + 8, kKeyLength);
      // Leaf keys are sorted, so a larger key means no match can follow.
      if (leaf) {
        if (entry_key == key) return Get32(file, at + 4);
        if (entry_key > key) return 0;
      } else if (key <= entry_key) {
        child = Get32(file, at);
        break;
      }
    }
    if (leaf) return 0;
    // A key above every entry goes to the right child, stored after the last entry.
    if (!child) child = Get32(file, base + 4 + static_cast<qsizetype>(count) * kEntrySize);
    block = child;
  }
  return 0;
}

// One record's raw bytes, split at the field widths.
std::vector<QByteArray> RecordFields(DBFHandle table, int record) {
  std::vector<QByteArray> fields;
  // The raw record: a one-byte deletion flag, then each field at its full width. Null means the
  // read failed, and the caller then gets no fields.
  const char *tuple = DBFReadTuple(table, record);
  if (!tuple) return fields;
  int at = 1;  // after the deletion flag
  for (int field = 0; field < DBFGetFieldCount(table); ++field) {
    int width = 0;
    DBFGetFieldInfo(table, field, nullptr, &width, nullptr);
    fields.push_back(QByteArray(tuple + at, width));
    at += width;
  }
  return fields;
}

// Only blanks are removed, from both ends; the index and FindRecord both use the trimmed CLIENT.
QByteArray AllTrim(QByteArray bytes) {
  while (!bytes.isEmpty() && bytes.back() == ' ') bytes.chop(1);
  while (!bytes.isEmpty() && bytes.front() == ' ') bytes.remove(0, 1);
  return bytes;
}

// A text longer than its field is stored cut to the field's width.
void AssignField(DBFHandle table, int record, int field, const QString &text) {
  int width = 0;
  DBFGetFieldInfo(table, field, nullptr, &width, nullptr);
  // Cut in bytes after conversion to single-byte Windows-1253, so the cut matches the field width.
  const QByteArray bytes = ToAnsi(text).left(width);
  DBFWriteStringAttribute(table, record, field, bytes.constData());
}

}  // namespace

void HeaderTable::CreateTableIfMissing() const {
  // An existing table and its index are left as they are.
  if (QFileInfo::exists(tablePath())) return;
  DBFHandle table = DBFCreateEx(QFile::encodeName(tablePath()).constData(), kGreekWindowsDriver);
  if (!table) return;
  bool made = true;
  // DBFAddField gives -1 on failure, which clears made; a half-built table is then removed.
  for (const FieldInfo &field : DefineHeaderTable()) made &= DBFAddField(table, field.name, FTString, field.length, 0) >= 0;
  DBFClose(table);
  if (!made) {
    QFile::remove(tablePath());
    return;
  }
  RebuildIndex();
}

bool HeaderTable::RebuildIndex() const {
  DBFHandle table = DBFOpen(QFile::encodeName(tablePath()).constData(), "rb");
  if (!table) return false;
  std::vector<IndexEntry> keys;
  for (int record = 0; record < DBFGetRecordCount(table); ++record) {
    // A deleted record gets no key, so the index never returns its number.
    if (DBFIsRecordDeleted(table, record)) continue;
    const std::vector<QByteArray> fields = RecordFields(table, record);
    if (fields.empty()) continue;
    // Stored from 1; Seek takes the 1 off again.
    keys.push_back({PaddedKey(AllTrim(fields[0])), 0, static_cast<uint32_t>(record + 1)});
  }
  DBFClose(table);
  // QSaveFile replaces HEADER.ndx only at commit, so a failed write leaves the old index in place.
  QSaveFile out(indexPath());
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(IndexFile(std::move(keys)));
  return out.commit();
}

int HeaderTable::Seek(const QString &client) const {
  // An index lost or damaged since the last write is made again from the table.
  QFile in(indexPath());
  if (!in.open(QIODevice::ReadOnly) || in.size() < 2 * kBlock) {
    // Closed first, so the open is tried again on the file the rebuild has just written.
    in.close();
    if (!RebuildIndex() || !in.open(QIODevice::ReadOnly)) return -1;
  }
  const uint32_t record = SeekIndex(in.readAll(), PaddedKey(ToAnsi(client)));
  // From 1 to from 0; the index's 0 (not found) becomes -1.
  return record ? static_cast<int>(record) - 1 : -1;
}

int HeaderTable::FindRecord(void *handle, const QString &client) const {
  auto *table = static_cast<DBFHandle>(handle);
  const QByteArray key = PaddedKey(ToAnsi(client));
  // A record counts only if it exists, is not deleted and has a matching trimmed CLIENT, whatever
  // the index said.
  auto holds_client = [&](int record) {
    if (record < 0 || record >= DBFGetRecordCount(table) || DBFIsRecordDeleted(table, record)) return false;
    const std::vector<QByteArray> fields = RecordFields(table, record);
    return !fields.empty() && PaddedKey(AllTrim(fields[0])) == key;
  };
  const int record = Seek(client);
  if (holds_client(record)) return record;
  // An index left from another table (copied back, or written by another
  // program) can point at someone else's record or miss the client: the
  // table decides, and the index is made again from it.
  if (!RebuildIndex()) return -1;
  // After the rebuild the index mirrors the table, so a second miss means the table holds no such
  // client.
  const int again = Seek(client);
  return holds_client(again) ? again : -1;
}

bool HeaderTable::SaveHeaderRecord(const QString &client, const HeaderTexts &texts) const {
  DBFHandle table = DBFOpen(QFile::encodeName(tablePath()).constData(), "rb+");
  if (!table) return false;
  int record = FindRecord(table, client);
  const bool found = record >= 0;
  // Writing at the record count makes shapelib append a new record.
  if (!found) record = DBFGetRecordCount(table);
  for (int i = 0; i < 6; ++i) {
    AssignField(table, record, LineField(i), texts.line[static_cast<std::size_t>(i)]);
    AssignField(table, record, ModeField(i), texts.mode[static_cast<std::size_t>(i)]);
    AssignField(table, record, JustField(i), texts.just[static_cast<std::size_t>(i)]);
  }
  // Only a new record gets its CLIENT; a found record already matches it once trimmed.
  if (!found) AssignField(table, record, 0, client);
  DBFClose(table);
  // Run after DBFClose, so the rebuild reads the table as just written, including an appended
  // record.
  RebuildIndex();
  return true;
}

std::optional<HeaderTexts> HeaderTable::LoadHeaderRecord(const QString &client) const {
  if (client.isEmpty()) return std::nullopt;
  DBFHandle table = DBFOpen(QFile::encodeName(tablePath()).constData(), "rb");
  if (!table) return std::nullopt;
  const int record = FindRecord(table, client);
  std::optional<HeaderTexts> texts;
  if (record >= 0) {
    const std::vector<QByteArray> fields = RecordFields(table, record);
    // A record that splits into a number of fields other than 19 comes from another layout and
    // gives nothing.
    if (static_cast<int>(fields.size()) == kHeaderFieldCount) {
      texts.emplace();
      for (std::size_t i = 0; i < 6; ++i) {
        texts->line[i] = FromAnsi(fields[static_cast<std::size_t>(LineField(static_cast<int>(i)))]);
        texts->mode[i] = FromAnsi(fields[static_cast<std::size_t>(ModeField(static_cast<int>(i)))]);
        texts->just[i] = FromAnsi(fields[static_cast<std::size_t>(JustField(static_cast<int>(i)))]);
      }
    }
  }
  DBFClose(table);
  return texts;
}

}  // namespace brenlow
