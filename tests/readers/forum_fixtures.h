// Builders of the binary files of the CompuServe clients that the forum readers read: each
// function writes the bytes of one item of the layout, so that a test states what its file
// holds item by item.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "storage/dbase_table.h"

namespace qv::testing {

class Bytes {
 public:
  Bytes& raw(const std::string& s) {
    data += s;
    return *this;
  }
  Bytes& zeros(size_t n) {
    data.append(n, '\0');
    return *this;
  }
  Bytes& byte(uint8_t v) {
    data += static_cast<char>(v);
    return *this;
  }
  Bytes& u16(uint16_t v) { return byte(v & 0xFF).byte(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // One length byte and the characters.
  Bytes& str(const std::string& s) { return byte(static_cast<uint8_t>(s.size())).raw(s); }
  // Day, month and year - 1970, one byte each.
  Bytes& date(int year, int month, int day) {
    return byte(static_cast<uint8_t>(day)).byte(static_cast<uint8_t>(month)).byte(static_cast<uint8_t>(year - 1970));
  }
  std::string data;
};

struct CimPerson {
  std::string name;
  std::string address;
};

// The signature, the header length H (the type byte and H - 1 further bytes) and the type.
inline Bytes cimHead(uint8_t type, uint16_t headerLength = 5) {
  Bytes b;
  b.raw(std::string("VIS000\x1A", 7)).u16(headerLength).byte(type).zeros(headerLength - 1u);
  return b;
}

struct CimMail {
  int year = 1997, month = 3, day = 14, hour = 9, minute = 30, second = 12;
  std::string subject = "Quarterly figures";
  CimPerson sender{"Pat Doe", "INTERNET:pat@example.org"};
  std::vector<CimPerson> to, cc, bc;
  bool endMark = false;  // the byte that ends a mail before its receivers of copies
  std::string text = "Hello@b\nsecond line@b\n";
};

// A mail file (type 1); the header block is not part of a mail's layout.
inline std::string cimMail(const CimMail& m) {
  Bytes b;
  b.raw(std::string("VIS000\x1A", 7)).u16(1).byte(1);
  b.zeros(16).str("a").str("b").str("c").str("d").u16(0);
  b.byte(static_cast<uint8_t>(m.second)).byte(static_cast<uint8_t>(m.minute)).byte(static_cast<uint8_t>(m.hour));
  b.date(m.year, m.month, m.day);
  b.zeros(6).str(m.subject).str(m.sender.name).str(m.sender.address);
  auto entries = [&b](const std::vector<CimPerson>& list) {
    for (const CimPerson& p : list) b.str(p.name).str(p.address).zeros(4);
  };
  b.byte(static_cast<uint8_t>(m.to.size()));
  entries(m.to);
  b.zeros(2).u16(0);               // no further TO entries
  b.u16(0).byte(m.endMark ? 4 : 0);
  b.byte(0).byte(0);               // first CC and BC lists, empty
  b.str("x").zeros(17).str("y");
  b.byte(1).byte(0).u32(7).str("file").str("ATTACH.ZIP").byte(0).zeros(4).str("z");  // one item
  b.byte(0).u16(static_cast<uint16_t>(m.cc.size()));
  entries(m.cc);
  b.u16(static_cast<uint16_t>(m.bc.size()));
  entries(m.bc);
  b.raw(m.text);
  return b.data;
}

struct CimMessage {
  uint32_t number = 0, replyTo = 0;
  int year = 1996, month = 11, day = 2;
  CimPerson sender{"Ann Smith", "76543,210"};
  CimPerson receiver{"All", ""};
  std::string text;
  uint16_t textLength = 0xFFFF;  // 0xFFFF: the text's own length
};

// A forum message file (type 2).
inline std::string cimForumMessage(const std::string& forum, uint8_t section,
                                   const std::string& sectionName, const std::string& subject,
                                   const CimMessage& m) {
  Bytes block;
  block.zeros(3).date(m.year, m.month, m.day).zeros(6).str(subject).str(m.sender.name)
      .str(m.sender.address).zeros(1).str(m.receiver.name).str(m.receiver.address).zeros(3);
  Bytes b = cimHead(2);
  b.u16(static_cast<uint16_t>(block.data.size())).raw(block.data);
  b.zeros(2).u32(m.number).u32(m.replyTo).zeros(9).byte(section).str(sectionName).str(forum);
  b.zeros(1).u32(0).u32(0).byte(2).zeros(2);
  b.raw(m.text);
  return b.data;
}

// A thread file (type 3) of `messages`.
inline std::string cimThread(const std::string& forum, uint8_t section,
                             const std::string& sectionName, const std::string& subject,
                             const std::vector<CimMessage>& messages) {
  Bytes b = cimHead(3);
  b.zeros(2).byte(section).str(forum).u32(0).str(sectionName).byte(3).zeros(3).u16(0);
  b.str(subject).zeros(4);
  for (const CimMessage& m : messages) {
    b.zeros(2).u32(m.number).u32(m.replyTo).zeros(9).zeros(3).date(m.year, m.month, m.day);
    b.zeros(6).str(m.sender.name).str(m.sender.address).str(m.receiver.name)
        .str(m.receiver.address).zeros(1);
    b.u16(m.textLength == 0xFFFF ? static_cast<uint16_t>(m.text.size()) : m.textLength);
    b.raw(m.text);
  }
  return b.data;
}

// ---- Tables of the dBase clients, in their columns (the ones the readers take).

using Row = std::map<std::string, std::string>;

struct Col {
  const char* name;
  char type;
  uint8_t length;
};

inline const std::vector<Col> kCco = {
    {"MSG_NUMBER", 'C', 10}, {"MSG_DATE", 'D', 8},   {"MSG_TIME", 'C', 5},
    {"MSG_SUBJEC", 'C', 24}, {"MSG_SENDER", 'C', 25}, {"MSG_SENDID", 'C', 11},
    {"MSG_RECVR", 'C', 25},  {"MSG_RECVID", 'C', 11}, {"MSG_PARENT", 'C', 10},
    {"MSG_SECTNO", 'C', 2},  {"MSG_SECT", 'C', 20},   {"MSG_TEXT", 'M', 10}};
inline const std::vector<Col> kCma = {
    {"MSG_NUMBER", 'C', 10}, {"MSG_DATE", 'D', 8},   {"MSG_TIME", 'C', 5},
    {"MSG_SUBJEC", 'C', 40}, {"MSG_SENDER", 'C', 25}, {"MSG_SENDID", 'M', 10},
    {"MSG_RECVR", 'C', 25},  {"MSG_RECVID", 'M', 10}, {"MSG_TEXT", 'M', 10}};
inline const std::vector<Col> kHre = {
    {"IS_MAIL", 'C', 1},    {"FORUM_NAME", 'C', 20}, {"INTERNAL", 'N', 8},
    {"SEC_NUMBER", 'N', 3}, {"SEC_NAME", 'C', 20},   {"SUBJECT", 'C', 60},
    {"SEND_ID", 'C', 60},   {"SEND_NAME", 'C', 40},  {"RECV_ID", 'C', 60},
    {"RECV_NAME", 'C', 40}, {"MSG_NUMBER", 'N', 8},  {"MSG_PARENT", 'N', 8},
    {"KEEP", 'C', 1},       {"IS_DELETE", 'C', 1},   {"MSG_DATE", 'C', 10},
    {"MSG_TIME", 'C', 10},  {"MSG_TEXT", 'M', 10}};
inline const std::vector<Col> kOui = {{"SUBJECT", 'C', 80}, {"MSG_BODY", 'M', 10}, {"MSG_EXTRA", 'M', 10}};

// Writes a dBase III table of `columns` with `rows`; the records listed in `deleted` carry
// the deletion mark.
inline void writeTable(const std::string& path, const std::vector<Col>& columns,
                const std::vector<Row>& rows, std::vector<size_t> deleted = {}) {
  std::vector<DbaseColumn> cols;
  for (const Col& c : columns) {
    DbaseColumn d;
    d.name = c.name;
    d.type = c.type;
    d.length = c.length;
    cols.push_back(d);
  }
  DbaseWriter w;
  ASSERT_TRUE(w.create(path, cols, false, 1997, 1, 1)) << w.errorText();
  for (const Row& r : rows) {
    for (const auto& [name, value] : r) {
      int index = -1;
      for (size_t i = 0; i < columns.size(); ++i)
        if (name == columns[i].name) index = static_cast<int>(i);
      ASSERT_GE(index, 0) << name;
      w.set(index, value);
    }
    ASSERT_TRUE(w.append());
  }
  ASSERT_TRUE(w.finish());
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char h[12];
  f.read(reinterpret_cast<char*>(h), 12);
  size_t headerSize = h[8] | h[9] << 8, recordSize = h[10] | h[11] << 8;
  for (size_t i : deleted) {
    f.seekp(static_cast<std::streamoff>(headerSize + i * recordSize));
    f.put('*');
  }
}


// Writes a FoxPro 2 table (version 0xF5) of `columns` with `rows` and its .FPT memo file of
// 64-byte blocks; a memo value "@block=N" stores the block number N itself (a pointer that
// may lie past the end of the memo file).
inline void writeFoxTable(const std::string& path, const std::vector<Col>& columns,
                          const std::vector<Row>& rows) {
  Bytes memo;
  memo.zeros(512);  // header: next free block (big-endian) at 0, block size at 6
  constexpr size_t kBlock = 64;
  uint16_t recordSize = 1;
  for (const Col& c : columns) recordSize = static_cast<uint16_t>(recordSize + c.length);
  const uint16_t headerSize = static_cast<uint16_t>(32 + 32 * columns.size() + 1);
  Bytes t;
  t.byte(0xF5).byte(97).byte(1).byte(1).u32(static_cast<uint32_t>(rows.size()));
  t.u16(headerSize).u16(recordSize).zeros(20);
  uint32_t offset = 1;
  for (const Col& c : columns) {
    std::string name(c.name);
    name.resize(11, '\0');
    t.raw(name).byte(static_cast<uint8_t>(c.type)).u32(offset).byte(c.length).byte(0).zeros(14);
    offset += c.length;
  }
  t.byte(0x0D);
  for (const Row& r : rows) {
    std::string record(recordSize, ' ');
    size_t at = 1;
    for (const Col& c : columns) {
      auto it = r.find(c.name);
      std::string v = it == r.end() ? "" : it->second;
      if (c.type == 'M' && !v.empty()) {
        std::string block;
        if (v.rfind("@block=", 0) == 0) {
          block = v.substr(7);
        } else {
          block = std::to_string(memo.data.size() / kBlock);
          Bytes entry;
          entry.byte(0).byte(0).byte(0).byte(1);  // type 1: text, big-endian
          uint32_t n = static_cast<uint32_t>(v.size());
          entry.byte(n >> 24).byte((n >> 16) & 0xFF).byte((n >> 8) & 0xFF).byte(n & 0xFF).raw(v);
          entry.zeros((kBlock - entry.data.size() % kBlock) % kBlock);
          memo.raw(entry.data);
        }
        v = std::string(c.length - block.size(), ' ') + block;
      }
      record.replace(at, std::min<size_t>(v.size(), c.length), v.substr(0, c.length));
      at += c.length;
    }
    t.raw(record);
  }
  t.byte(0x1A);
  uint32_t next = static_cast<uint32_t>(memo.data.size() / kBlock);
  memo.data[0] = static_cast<char>(next >> 24);
  memo.data[1] = static_cast<char>((next >> 16) & 0xFF);
  memo.data[2] = static_cast<char>((next >> 8) & 0xFF);
  memo.data[3] = static_cast<char>(next & 0xFF);
  memo.data[7] = static_cast<char>(kBlock);
  std::ofstream(path, std::ios::binary) << t.data;
  std::string memoPath = path.substr(0, path.size() - 3) + "FPT";
  std::ofstream(memoPath, std::ios::binary) << memo.data;
}

}  // namespace qv::testing
