// A depth limit and a picking SAX pass that builds only the values asked for. The parser
// itself keeps no call stack per level, so a deep text is stopped at the limit, never
// overflows.
#include "results/json_picker.h"

#include <utility>

namespace results {

namespace {

class PickingSax : public nlohmann::json_sax<Json> {
 public:
  PickingSax(const JsonPicker& picker, Json* kept, std::string* err)
      : picker_(picker), kept_(kept), err_(err) {}

  bool null() override {
    return scalar([] { return Json(nullptr); });
  }
  bool boolean(bool value) override {
    return scalar([value] { return Json(value); });
  }
  bool number_integer(number_integer_t value) override {
    return scalar([value] { return Json(value); });
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar([value] { return Json(value); });
  }
  bool number_float(number_float_t value, const string_t&) override {
    return scalar([value] { return Json(value); });
  }
  bool string(string_t& value) override {
    return scalar([&value] { return Json(std::move(value)); });
  }
  bool binary(binary_t&) override {
    return scalar([] { return Json(nullptr); });
  }

  bool start_object(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    Frame& object = stack_.back();
    object.keyKept = false;
    if (!object.built) return true;
    object.key = key;
    path_.push_back(PathStep{false, 0, key});
    object.keyKept = picker_.keep(path_);
    path_.pop_back();
    if (object.keyKept && object.value.contains(key)) {
      return *err_ = "holds \"" + key + "\" twice in one object", false;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return *err_ = kNotJsonReason, false;
  }

 private:
  struct Frame {
    bool array = false;
    bool built = false;
    bool streamed = false;
    Json value;
    size_t next = 0;  // the index of the array's next element
    std::string key;  // the object's member being read
    bool keyKept = false;
  };

  // Whether the arriving value is built; if so, its step is put on path_ (which holds the
  // steps of built values only: what is skipped costs no more than its depth).
  bool arrive() {
    if (stack_.empty()) return true;
    Frame& parent = stack_.back();
    if (!parent.built) return false;
    if (!parent.array) {
      if (!parent.keyKept) return false;
      path_.push_back(PathStep{false, 0, parent.key});
      return true;
    }
    path_.push_back(PathStep{true, parent.next++, std::string()});
    if (picker_.keep(path_)) return true;
    path_.pop_back();
    return false;
  }

  // A complete value into its container (or as the top value); takes its step off path_.
  bool place(Json&& value, bool built) {
    if (stack_.empty()) {
      *kept_ = std::move(value);
      return true;
    }
    if (!built) return true;
    Frame& parent = stack_.back();
    bool ok = true;
    if (parent.streamed) {
      ok = picker_.element(path_, std::move(value), err_);
    } else if (parent.array) {
      parent.value.push_back(std::move(value));
    } else {
      parent.value[parent.key] = std::move(value);
    }
    path_.pop_back();
    return ok;
  }

  template <typename Make>
  bool scalar(Make make) {
    const bool built = arrive();
    return place(built ? make() : Json(), built);
  }

  bool open(bool array) {
    if (stack_.size() >= static_cast<size_t>(kDepthLimit)) return *err_ = kTooDeepReason, false;
    Frame frame;
    frame.array = array;
    frame.built = arrive();
    if (frame.built) frame.value = array ? Json::array() : Json::object();
    frame.streamed = array && frame.built && picker_.stream && picker_.stream(path_);
    stack_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return place(std::move(frame.value), frame.built);
  }

  const JsonPicker& picker_;
  Json* kept_;
  std::string* err_;
  std::vector<Frame> stack_;
  JsonPath path_;
};

}  // namespace

bool parsePicked(const std::string& text, const JsonPicker& picker, Json* kept, std::string* err) {
  err->clear();
  *kept = Json();
  PickingSax sax(picker, kept, err);
  if (Json::sax_parse(text, &sax)) return true;
  if (err->empty()) *err = kNotJsonReason;
  *kept = Json();
  return false;
}

}  // namespace results
