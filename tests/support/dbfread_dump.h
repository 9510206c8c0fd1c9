// Reads a dBase or FoxPro table with Python's dbfread, an independent reader, so that tests can
// compare what it sees with the project's own table code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qv::test {

struct DbfreadTable {
  struct Field {
    std::string name;
    char type;
    int length, decimals;
  };
  std::vector<Field> fields;
  // Per record (deleted ones left out, as dbfread does), per field: the value's bytes for
  // character and memo columns, the number's text for numeric ones, "\x01" for none or for a
  // type not compared.
  std::vector<std::vector<std::string>> records;
  std::string error;  // non-empty when dbfread could not be run or failed
};

inline constexpr const char* kNoValue = "\x01";

inline std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// `workDir` holds the script and its output.
inline DbfreadTable dbfread(const std::string& table, const std::string& workDir) {
  DbfreadTable t;
  const std::string script = workDir + "/dbfread_dump.py", out = workDir + "/dbfread_dump.txt";
  {
    std::ofstream f(script);
    f << "import sys, dbfread\n"
         "t = dbfread.DBF(sys.argv[1], encoding='latin-1', ignore_missing_memofile=True,\n"
         "                char_decode_errors='strict')\n"
         "o = open(sys.argv[2], 'w')\n"
         "for fl in t.fields:\n"
         "    o.write('F\\t%s\\t%s\\t%d\\t%d\\n' % (fl.name.encode('latin-1').hex(), fl.type, "
         "fl.length, fl.decimal_count))\n"
         "if len(set(t.field_names)) != len(t.field_names):\n"
         "    o.write('DUP\\n')\n"
         "    sys.exit(0)\n"
         "types = {fl.name: fl.type for fl in t.fields}\n"
         "for r in t:\n"
         "    o.write('R\\n')\n"
         "    for name, v in r.items():\n"
         "        ty = types[name]\n"
         "        if v is None or ty not in 'CMNF' or (ty == 'C' and not isinstance(v, str)):\n"
         "            o.write('V\\t-\\n')\n"
         "        elif ty in 'NF':\n"
         "            o.write('N\\t%r\\n' % v)\n"
         "        else:\n"
         "            b = v.encode('latin-1') if isinstance(v, str) else bytes(v)\n"
         "            o.write('V\\t%s\\n' % b.hex())\n";
  }
  const std::string cmd = "/usr/bin/python3 " + script + " '" + table + "' " + out + " 2>" +
                          workDir + "/dbfread_err.txt";
  if (std::system(cmd.c_str()) != 0) {
    std::ifstream e(workDir + "/dbfread_err.txt");
    std::stringstream ss;
    ss << e.rdbuf();
    t.error = "dbfread failed on " + table + ": " + ss.str();
    return t;
  }
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    std::getline(ls, tag, '\t');
    if (tag == "DUP") {
      // dbfread gives each row as a dictionary by column name: a table that names two columns
      // alike loses one of them there.
      t.error = table + ": two columns of one name";
      return t;
    }
    if (tag == "F") {
      DbfreadTable::Field f;
      std::string type, len, dec;
      std::getline(ls, f.name, '\t');
      f.name = unhex(f.name);
      std::getline(ls, type, '\t');
      std::getline(ls, len, '\t');
      std::getline(ls, dec, '\t');
      f.type = type.empty() ? '?' : type[0];
      f.length = std::stoi(len);
      f.decimals = std::stoi(dec);
      t.fields.push_back(f);
    } else if (tag == "R") {
      t.records.emplace_back();
    } else if (tag == "V") {
      std::string v;
      std::getline(ls, v);
      t.records.back().push_back(v == "-" ? std::string(kNoValue) : unhex(v));
    } else if (tag == "N") {
      std::string v;
      std::getline(ls, v);
      t.records.back().push_back(v);
    }
  }
  return t;
}

}  // namespace qv::test
