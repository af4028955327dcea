// The header table: "HEADER.dbf" in the program's folder, one record per
// client code with the six header lines as typed, their print-mode texts and
// their justification texts, in Windows-1253. Written and read through
// shapelib's dBASE code; the index on ALLTRIM(CLIENT) is the dBASE III index
// file "HEADER.ndx" beside it, rebuilt from the table on every write.
#pragma once

#include <array>
#include <optional>

#include <QString>

namespace brenlow {

inline constexpr int kHeaderFieldCount = 19;
inline constexpr int kClientWidth = 20;
inline constexpr int kLineWidth = 32;
inline constexpr int kModeWidth = 24;
inline constexpr int kJustWidth = 15;

// What one record holds for the six lines, as texts.
struct HeaderTexts {
  std::array<QString, 6> line;
  std::array<QString, 6> mode;
  std::array<QString, 6> just;
};

class HeaderTable {
 public:
  // folder ends with the separator, like AppDir.
  explicit HeaderTable(QString folder) : folder_(std::move(folder)) {}

  QString tablePath() const { return folder_ + QStringLiteral("HEADER.dbf"); }
  QString indexPath() const { return folder_ + QStringLiteral("HEADER.ndx"); }

  // Makes the empty table and its index when the table file is missing.
  // A creation that fails leaves the tool without a table; nothing is said.
  void CreateTableIfMissing() const;

  // Stores the texts under the client code: a new record, or the found one
  // rewritten in place (its CLIENT field untouched). False when the table
  // cannot be opened.
  bool SaveHeaderRecord(const QString &client, const HeaderTexts &texts) const;

  // The texts of the client's record, each at its field's full width
  // (trailing blanks included); nothing when the table cannot be opened or
  // holds no such record.
  std::optional<HeaderTexts> LoadHeaderRecord(const QString &client) const;

  // The record number (from 0) the index gives for the client code, or -1.
  int Seek(const QString &client) const;

 private:
  bool RebuildIndex() const;
  // The client's record in the open table (a DBFHandle), checked against its
  // CLIENT field; -1 when the table holds none.
  int FindRecord(void *table, const QString &client) const;
  QString folder_;
};

}  // namespace brenlow
