/*
 * Supplies the default font slots and converts a font description to and from its file form. The
 * reader and the writer go through the fields in the same order, so a change to one must be made
 * in the other.
 */
#include "core/font_records.h"

namespace quox {

FontRecord DefaultFontRecord() {
  FontRecord r;
  r.font.height = kDefaultFontHeight;
  r.font.charSet = kShiftJisCharSet;
  r.cellWidth = kDefaultCellSize;
  r.cellHeight = kDefaultCellSize;
  return r;
}

void ResetFontRecords(FontRecordTable& table) { table.fill(DefaultFontRecord()); }

FontRecordTable& FontRecords() {
  // Built on the first call with the slots already at their defaults; later calls return the same
  // table, changes included.
  static FontRecordTable table = [] {
    FontRecordTable t;
    ResetFontRecords(t);
    return t;
  }();
  return table;
}

bool ReadLogFont(ByteReader& reader, LogFontA& out) {
  // Five 32-bit numbers, eight single bytes and a 32-byte name make 20 + 8 + 32 = 60, so this one
  // check covers the reads below.
  if (!reader.Has(kLogFontSize)) return false;
  LogFontA f;
  f.height = reader.I32();
  f.width = reader.I32();
  f.escapement = reader.I32();
  f.orientation = reader.I32();
  f.weight = reader.I32();
  f.italic = reader.U8();
  f.underline = reader.U8();
  f.strikeOut = reader.U8();
  f.charSet = reader.U8();
  f.outPrecision = reader.U8();
  f.clipPrecision = reader.U8();
  f.quality = reader.U8();
  f.pitchAndFamily = reader.U8();
  reader.Bytes(f.faceName, sizeof f.faceName);
  // A face name from a file may lack its terminator; the font lookup reads it as text.
  f.faceName[sizeof f.faceName - 1] = '\0';
  out = f;
  return true;
}

void WriteLogFont(ByteWriter& writer, const LogFontA& f) {
  writer.I32(f.height);
  writer.I32(f.width);
  writer.I32(f.escapement);
  writer.I32(f.orientation);
  writer.I32(f.weight);
  writer.U8(f.italic);
  writer.U8(f.underline);
  writer.U8(f.strikeOut);
  writer.U8(f.charSet);
  writer.U8(f.outPrecision);
  writer.U8(f.clipPrecision);
  writer.U8(f.quality);
  writer.U8(f.pitchAndFamily);
  writer.Bytes(f.faceName, sizeof f.faceName);
}

}  // namespace quox
