// Builders of the binary files of the CompuServe clients that the forum readers read: each
// function writes the bytes of one item of the layout, so that a test states what its file
// holds item by item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace qv::testing
