// The records of one archive file: header fields, then the block of Content-Length bytes,
// then the end marker "\r\n\r\n".
//
// next() finds the next record and reads its header; the block is then read through the
// reader itself (it is a block_source over the block); finish() reads what is left of the
// block and checks the end marker. Damaged input is reported once per damaged record
// through the warning callback, with the record's offset, and the reader looks for the
// next record: in a file of one gzip member per record at the next member, elsewhere at
// the next line that starts with "WARC/1.".
#ifndef VIDODEZA_WARC_READER_H
#define VIDODEZA_WARC_READER_H

#include <cstdint>
#include <functional>
#include <string>

#include "block_source.h"
#include "warc_input.h"

// The header fields of a record that this reader's users look at. WARC-Type lower case.
struct warc_record {
  std::string version;       // "WARC/1.0" or "WARC/1.1"
  std::string type;          // WARC-Type
  std::string target_uri;    // WARC-Target-URI
  std::string date;          // WARC-Date
  std::string ip_address;    // WARC-IP-Address
  std::string profile;       // WARC-Profile
  std::string content_type;  // Content-Type of the block
  std::string truncated;     // WARC-Truncated
  std::uint64_t length = 0;  // Content-Length
  std::string where;         // "record at offset N" for messages
};

class warc_reader : public block_source {
 public:
  // Called once per damaged stretch: where (the record's position) and what went wrong.
  using warning = std::function<void(const std::string &where, const std::string &what)>;

  enum class next_result { record, end, truncated, failed };

  explicit warc_reader(warning warn) : warn_(std::move(warn)) {}

  [[nodiscard]] bool open(const std::string &path, std::string *error) { return in_.open(path, error); }

  // Reads the next record's header into *rec. end: the archive ended cleanly; truncated:
  // it ends inside a record; failed: it can't be read (problem() says why).
  next_result next(warc_record *rec);

  // The block of the current record (block_source).
  std::string_view ensure(size_t n) override;
  void consume(size_t n) override;
  std::uint64_t block_left() const { return left_; }

  // Ends the current record: skips what is left of its block and checks its end marker.
  // True when the record was whole. False when it was damaged (reported unless
  // already_reported) or the archive ended inside it (truncated() then says so).
  bool finish(bool already_reported);

  bool truncated() const { return truncated_; }
  const std::string &problem() const { return problem_; }
  // Records that were found damaged and skipped.
  std::uint64_t damaged() const { return damaged_; }

 private:
  enum class block_state { reading, whole, overrun, cut, damaged };

  bool stream_trouble(const std::string &where);
  void skip_damaged(const std::string &where, const std::string &what, bool report);
  void resync();
  std::string where_now() const;

  warning warn_;
  warc_input in_;
  std::uint64_t left_ = 0;           // bytes of the block not yet consumed
  bool aligned_ = false;             // the current record began at the start of a gzip member
  block_state block_ = block_state::whole;
  std::string where_;
  bool truncated_ = false;
  bool quiet_resync_ = false;        // a damage was just reported: further ones join it
  std::uint64_t damaged_ = 0;
  std::string problem_;
};

#endif
