// The reading phase of an import run: what the readers write into and ask of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "databases/persons.h"
#include "import/db_catalogue.h"
#include "import/reader_api.h"
#include "import/temp_import.h"

namespace qv {

class OriginalsStore;

class ReadPhase : public ReadSink {
 public:
  ReadPhase(Session& s, const ImportSettings& settings);
  ~ReadPhase() override;
  ReadPhase(const ReadPhase&) = delete;
  ReadPhase& operator=(const ReadPhase&) = delete;

  // The start of a run: locks the Control file and takes the run counter, loads the catalogue,
  // recreates and opens the temporary files and the imported-message log, loads the owner of
  // the mail database and resets the counters. False, after its message, when the Control file
  // or the temporary files cannot be had: the run ends before reading.
  bool begin();

  // The end of reading: releases the lock and writes the counter back, then builds the keys of
  // the temporary import file and the ID string file. False, after the message, when a key
  // cannot be built: the run stops without posting.
  bool finishReading();

  // Drops the catalogue entries that received nothing; false when none is left.
  bool keepReceiving();

  // A cancelled run: the temporary files are flushed and the Control file unlocked.
  void cancel();

  uint32_t converted() const { return converted_; }
  uint32_t skipped() const { return skipped_; }
  DatabaseCatalogue& catalogue() { return catalogue_; }
  TempImportFiles& tempFiles() { return temp_; }
  ImportedLog& importedLog() { return log_; }
  const OwnerAddresses& owner() const { return owner_; }

  // ReadSink.
  Session& session() override { return s_; }
  const ImportSettings& settings() const override { return settings_; }
  uint32_t& runCounter() override { return counter_.value(); }
  TargetResult lookupTarget(NHR& nhr, uint8_t kind) override;
  bool alreadyImported(uint32_t database, uint32_t msgNumber) override;
  bool writeMessage(const NHR& nhr, std::string_view text) override;
  bool addReceiver(uint32_t mailId, std::string_view name, std::string_view address,
                   std::string_view recipType) override;
  void countSkipped() override { ++skipped_; }
  uint32_t sliceSize() const override;
  void keepOriginal(uint32_t database, uint32_t mailId, std::string_view envelope,
                    std::string_view bytes) override;

  // ImportSide.
  void addIdString(std::string_view idString, uint32_t number) override;
  bool knowsDatabase(std::string_view name) override;
  uint8_t classifyMail(std::string& senderAddress, std::string& receiverAddress) override;
  std::string ownerName() override;
  std::string ownerAddress() override;
  void splitCompuServeAddress(std::string_view value, std::string& address,
                              std::string& name) override;

 private:
  Session& s_;
  ImportSettings settings_;
  RunCounter counter_;
  DatabaseCatalogue catalogue_;
  TempImportFiles temp_;
  ImportedLog log_;
  OwnerAddresses owner_;
  uint32_t converted_ = 0;
  uint32_t skipped_ = 0;
  bool reading_ = false;
  std::unique_ptr<OriginalsStore> originals_;  // of database originalsDb_
  uint32_t originalsDb_ = 0;
};

}  // namespace qv
