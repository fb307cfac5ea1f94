// The verbs of vreg over the registry store. Each verb validates everything it was given before
// it writes, and writes that take more than one store call run in one batch that is rolled back on
// failure, so that an error leaves the store as it was.
#include "vreg/vreg.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>

#include "platform/errors.h"
#include "platform/unicode.h"
#include "regfile/key_name.h"
#include "regfile/reg_file.h"
#include "regfile/store_transfer.h"
#include "regfile/value_data.h"
#include "reporting/one_line.h"
#include "vreg/command_line.h"
#include "vreg/files.h"

namespace vantorel::vreg {

namespace {

using regfile::ApplyRegFileOps;
using regfile::CollectExport;
using regfile::EncodeData;
using regfile::FormatData;
using regfile::FullKeyName;
using regfile::KeyName;
using regfile::ListSubtree;
using regfile::NameWithLineBreak;
using regfile::OutsideRegedit4;
using regfile::ParseKeyName;
using regfile::ParseTypeName;
using regfile::ReadRegFile;
using regfile::RegFileContents;
using regfile::RegFileError;
using regfile::RegFileFormat;
using regfile::RegFileKey;
using regfile::TypeName;
using regfile::WriteRegFile;

// Scripts written for reg.exe may match on these texts, so a changed wording is a change of
// interface. They carry no line break; the code that prints them adds it.
constexpr char kSuccess[] = "The operation completed successfully.";
constexpr char kCancelled[] = "The operation was cancelled by the user.";
constexpr char kNotFound[] =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr char kAccessDenied[] = "ERROR: Access is denied.";
constexpr char kInvalidKeyName[] = "ERROR: Invalid key name.";

// The default value is stored under the empty name, so an empty name in a prompt or listing is
// shown as "(Default)". Pass the real name, not this text, to the store.
std::string DisplayName(const std::string& value_name) {
  return value_name.empty() ? "(Default)" : value_name;
}

// Carries out one parsed command. Each verb method returns the process exit code, and the message
// helpers return it too, so "return Fail(...)" both reports and ends the verb. The verbs index
// positionals and dereference options such as new_name without checking them, so the command must
// already have passed ParseCommandLine.
class Runner {
 public:
  Runner(const Command& command, std::istream& in, std::ostream& out, std::ostream& err,
         RegistryStore& store)
      : command_(command), in_(in), out_(out), err_(err), store_(store) {}

  int Run() {
    switch (command_.verb) {
      case Verb::kAdd:
        return Add();
      case Verb::kDelete:
        return Delete();
      case Verb::kQuery:
        return Query();
      case Verb::kImport:
        return Import();
      case Verb::kExport:
        return Export();
      case Verb::kRename:
        return Rename();
      // Both verbs share one method; the comparison passes true for kProtect and false for
      // kUnprotect.
      case Verb::kProtect:
      case Verb::kUnprotect:
        return Protect(command_.verb == Verb::kProtect);
      // A command without a verb leaves the switch and ends in the general syntax error with exit
      // code 1.
      case Verb::kNone:
        break;
    }
    PrintSyntaxError(Verb::kNone, err_);
    return 1;
  }

 private:
  // --- Messages.
  int Success() {
    out_ << kSuccess << "\n";
    return 0;
  }
  // A declined prompt counts as a normal outcome: the text goes to the output stream and the exit
  // code is 0, so scripts do not see it as an error.
  int Cancelled() {
    out_ << kCancelled << "\n";
    return 0;
  }
  // `message` is UTF-8.
  int Fail(const std::string& message) {
    err_ << message << "\n";
    return 1;
  }
  // Turns a store status into the text for the user. Codes with a fixed reg.exe text get that
  // text; the others show the store's own message.
  std::string StoreMessage(const StoreStatus& status) {
    switch (status.code) {
      case StoreCode::kNotFound:
        return kNotFound;
      case StoreCode::kAccessDenied:
        // The whole store, not one key: the message says which file and why.
        if (store_.ReadOnly()) return std::string(kAccessDenied) + " " + status.message + ".";
        return kAccessDenied;
      case StoreCode::kInvalidName:
        return kInvalidKeyName;
      default:
        // An empty status message would leave a bare "ERROR: ", so a general sentence takes its
        // place.
        return "ERROR: " + (status.message.empty() ? std::string("The registry store failed.")
                                                   : status.message);
    }
  }
  int StoreFail(const StoreStatus& status) { return Fail(StoreMessage(status)); }
  // A key that cannot be written: read-only, or its parent links are damaged.
  int NotWritable() {
    // Called after IsWritable said no, which does not tell why. Damage() separates the two causes:
    // if it is ok the key is refused as read-only, otherwise the damage itself is reported.
    const StoreStatus damage = store_.Damage();
    return damage.ok() ? Fail(kAccessDenied) : StoreFail(damage);
  }
  int InvalidKeyName() {
    err_ << kInvalidKeyName << "\n";
    err_ << "Type \"VREG " << VerbName(command_.verb) << " /?\" for usage.\n";
    return 1;
  }

  // Asks a Yes/No question; only "y" or "yes" (any case) is yes. End of input is no.
  bool Confirm(const std::string& question_utf8) {
    // The flush makes the question visible before the program waits for input, since the line is
    // not ended here.
    out_ << question_utf8 << " " << std::flush;
    std::string answer;
    // getline fails only if nothing at all could be read, so a final "yes" without a line break
    // still counts as an answer. On failure the extra line break ends the prompt line, and the
    // caller takes the no path.
    if (!std::getline(in_, answer)) {
      out_ << "\n";
      return false;
    }
    const std::string word = UpperName(TrimControl(answer));
    return word == "Y" || word == "YES";
  }

  // --- Shared steps.
  std::optional<KeyName> Key(const std::string& text) { return ParseKeyName(text); }

  // The full name of a found key with its stored case, for prompts and listings (Windows-1252).
  std::string FullName(KeyId id, const KeyName& key) {
    // KeyPath fills in both root and path. If it fails, the name is built from the key as the user
    // typed it, so a prompt or listing still has a name to show.
    Root root = key.root;
    std::string path;
    if (!store_.KeyPath(id, &root, &path).ok()) return FullKeyName(key.root, key.path);
    return FullKeyName(root, path);
  }

  // Runs `body` as one transaction (regfile::InBatch).
  StoreStatus InBatch(const std::function<StoreStatus()>& body) {
    return regfile::InBatch(store_, body);
  }

  // Returns nothing when the name is acceptable, otherwise the exit code after the error has been
  // printed. A name of exactly kMaxValueNameLength passes; one more is refused.
  std::optional<int> CheckValueName(const std::string& name) {
    if (name.size() <= kMaxValueNameLength) return std::nullopt;
    return Fail("ERROR: Invalid value name: it is longer than " +
                std::to_string(kMaxValueNameLength) + " characters.");
  }

  // --- Verbs.
  int Add() {
    const std::optional<KeyName> key = Key(command_.positionals[0]);
    if (!key) return InvalidKeyName();
    uint32_t type = kRegSz;
    if (command_.type) {
      const std::optional<uint32_t> parsed = ParseTypeName(*command_.type);
      if (!parsed) {
        err_ << "ERROR: Invalid type specified: " << *command_.type << ".\n";
        err_ << "Type \"VREG ADD /?\" for usage.\n";
        return 1;
      }
      type = *parsed;
    }
    // The default separator is two characters, a backslash and a zero, not a NUL byte. One given
    // by the user must be a single character and is accepted only with kRegMultiSz; anything else
    // is a syntax error.
    std::string separator = "\\0";
    if (command_.separator) {
      separator = *command_.separator;
      if (type != kRegMultiSz || separator.size() != 1) {
        PrintSyntaxError(Verb::kAdd, err_);
        return 1;
      }
    }
    // Without /v the command sets the default value: to the data given, or to an empty REG_SZ
    // when there is none, as reg.exe does also for a key that exists already.
    const std::string name = command_.value_name.value_or("");
    if (const auto failed = CheckValueName(name)) return *failed;
    // reg.exe refuses a value at the root of a hive ("HKCU\\"), and so does vreg.
    if (key->path.empty()) return InvalidKeyName();
    // Left unset when no data was given, so that EncodeData can tell missing data from an empty
    // string.
    std::optional<std::string> data_text;
    if (command_.data) data_text = *command_.data;
    std::string error;
    // Encoding comes before the first store call, so data that does not fit the type is refused
    // without a key being created for it.
    const std::optional<std::string> data = EncodeData(type, data_text, separator, &error);
    if (!data) return Fail("ERROR: Invalid value specified for /d. " + error);

    const KeyId root_id = RootKeyId(key->root);
    KeyId id = 0;
    // A missing key is an expected case here, because the batch below creates it. Any other
    // failure ends the command.
    StoreStatus status = store_.FindKey(root_id, key->path, &id);
    if (status.ok()) {
      if (!store_.IsWritable(id)) return NotWritable();
      RegValue existing;
      // The order of the tests matters: Confirm is reached only if the value exists and force is
      // off, so a new value is added without a question.
      if (store_.GetValue(id, name, &existing).ok() && !command_.force &&
          !Confirm("Value " + DisplayName(name) + " exists, overwrite(Yes/No)?")) {
        return Cancelled();
      }
    } else if (status.code != StoreCode::kNotFound) {
      return StoreFail(status);
    }
    status = InBatch([&] {
      // This runs for an existing key too, and id is then used by SetValue. If SetValue fails, the
      // rollback also removes a key that was created just before.
      StoreStatus step = store_.CreateKey(root_id, key->path, &id);
      if (step.ok()) step = store_.SetValue(id, name, type, *data);
      return step;
    });
    return status.ok() ? Success() : StoreFail(status);
  }

  int Delete() {
    const std::optional<KeyName> key = Key(command_.positionals[0]);
    if (!key) return InvalidKeyName();
    KeyId id = 0;
    StoreStatus status = store_.FindKey(RootKeyId(key->root), key->path, &id);
    if (!status.ok()) return StoreFail(status);
    const std::string full = FullName(id, *key);
    if (command_.value_name) {
      const std::string name = *command_.value_name;
      RegValue value;
      // Looking the value up first means a missing one is reported as not found instead of being
      // asked about, and the prompt can show the name held by the store.
      status = store_.GetValue(id, name, &value);
      if (!status.ok()) return StoreFail(status);
      if (!store_.IsWritable(id)) return NotWritable();
      if (!command_.force && !Confirm("Delete the registry value " +
                                      DisplayName(value.name) + " (Yes/No)?")) {
        return Cancelled();
      }
      status = store_.DeleteValue(id, name);
    } else if (command_.all_values) {
      if (!store_.IsWritable(id)) return NotWritable();
      if (!command_.force &&
          !Confirm("Delete all values under the registry key " + full + " (Yes/No)?")) {
        return Cancelled();
      }
      status = InBatch([&] {
        // The names are collected before the first deletion, so the list does not change under the
        // loop. The loop stops at the first failure: if the second of three deletions fails, the
        // returned status makes the batch bring back the first. A key without values succeeds.
        std::vector<std::string> names;
        StoreStatus step = store_.ListValueNames(id, &names);
        for (size_t i = 0; step.ok() && i < names.size(); ++i) {
          step = store_.DeleteValue(id, names[i]);
        }
        return step;
      });
    } else {
      // A hive root cannot be deleted as a key. The test sits in this branch alone, so deleting
      // values directly under a root is still possible.
      if (key->path.empty()) return InvalidKeyName();
      if (!store_.IsWritable(id)) return NotWritable();
      if (!command_.force &&
          !Confirm("Permanently delete the registry key " + full + " (Yes/No)?")) {
        return Cancelled();
      }
      status = store_.DeleteKey(id);
    }
    return status.ok() ? Success() : StoreFail(status);
  }

  // Every line a listing prints is one line (OneLine): a name or data holding a line break would
  // otherwise print lines of its own, a key that is not there among them.
  std::string ValueLine(const RegValue& value) {
    // OneLine works on the assembled line, and the final line break is added afterwards so that it
    // is kept.
    return OneLine("    " + DisplayName(value.name) + "    " + TypeName(value.type) +
                   "    " + FormatData(value.type, value.data)) +
           "\n";
  }
  static std::string KeyLine(const std::string& name) {
    return OneLine(name) + "\n";
  }

  // Keys of the subtree in listing order, with their full names in Windows-1252.
  StoreStatus Subtree(KeyId id, const std::string& full,
                      std::vector<std::pair<KeyId, std::string>>* keys) {
    return ListSubtree(store_, id, full, keys);
  }

  int Query() {
    const std::optional<KeyName> key = Key(command_.positionals[0]);
    if (!key) return InvalidKeyName();
    KeyId id = 0;
    StoreStatus status = store_.FindKey(RootKeyId(key->root), key->path, &id);
    if (!status.ok()) return StoreFail(status);
    const std::string full = FullName(id, *key);
    // The listing is gathered here and printed only at the end, so a store error halfway gives
    // just the error message and no partial listing.
    std::string text = "\n";
    if (command_.value_name) {
      const std::string name = *command_.value_name;
      std::vector<std::pair<KeyId, std::string>> keys = {{id, full}};
      if (command_.recurse) {
        // In a recursive query the list comes entirely from Subtree, in place of the single
        // starting key.
        keys.clear();
        status = Subtree(id, full, &keys);
        if (!status.ok()) return StoreFail(status);
      }
      bool found = false;
      for (const auto& [key_id, key_name] : keys) {
        RegValue value;
        status = store_.GetValue(key_id, name, &value);
        // A key lacking the value is passed over; the query fails only if no key in the list has
        // it.
        if (status.code == StoreCode::kNotFound) continue;
        if (!status.ok()) return StoreFail(status);
        found = true;
        text += KeyLine(key_name) + ValueLine(value) + "\n";
      }
      // Applies to a single key only. In a recursive query, an unset default value in every key
      // ends in the not found error below.
      if (!found && name.empty() && !command_.recurse) {
        // reg.exe answers for an unset default value instead of failing.
        found = true;
        text += KeyLine(full) + "    (Default)    REG_SZ    (value not set)\n\n";
      }
      if (!found) return Fail(kNotFound);
      out_ << text;
      return 0;
    }
    std::vector<std::pair<KeyId, std::string>> keys = {{id, full}};
    if (command_.recurse) {
      keys.clear();
      status = Subtree(id, full, &keys);
      if (!status.ok()) return StoreFail(status);
    }
    for (const auto& [key_id, key_name] : keys) {
      std::vector<RegValue> values;
      status = store_.ListValues(key_id, &values);
      if (!status.ok()) return StoreFail(status);
      // As with reg.exe, a key that holds only subkeys has no block of its own: its subkeys
      // follow (their names, or with /s their own blocks).
      if (values.empty()) {
        // The heading is left out only if there are subkeys to show. A key with neither values nor
        // subkeys still prints its name, so the user can see that it exists.
        std::vector<std::string> names;
        status = store_.ListSubkeys(key_id, &names);
        if (!status.ok()) return StoreFail(status);
        if (!names.empty()) continue;
      }
      text += KeyLine(key_name);
      for (const RegValue& value : values) text += ValueLine(value);
      text += "\n";
    }
    // Lists one level of subkeys by full name, after the key's own values. A recursive listing
    // does not need this, as the loop above has already covered the subkeys.
    if (!command_.recurse) {
      std::vector<std::string> names;
      status = store_.ListSubkeys(id, &names);
      if (!status.ok()) return StoreFail(status);
      for (const std::string& name : names) text += KeyLine(full + "\\" + name);
    }
    out_ << text;
    return 0;
  }

  int Import() {
    const std::string& file = command_.positionals[0];
    std::string error;
    // The file is read and parsed completely before the store is touched, so an unreadable or
    // invalid file cannot leave a partial import.
    const std::optional<std::string> bytes = ReadWholeFile(file, &error);
    if (!bytes) return Fail("ERROR: Unable to open the file " + file + ": " + error + ".");
    RegFileError header_error;
    const std::optional<RegFileContents> contents = ReadRegFile(*bytes, &header_error);
    if (!contents) {
      return Fail("ERROR: Invalid registry file " + file + ", line " +
                  std::to_string(header_error.line) + ": " + header_error.reason +
                  ". Nothing was imported.");
    }
    // The same list of skipped lines is handled in two ways. With two bad lines, strict prints two
    // errors and returns 1 before any write; otherwise two warnings are printed and the remaining
    // lines are applied.
    if (command_.strict && !contents->skipped.empty()) {
      for (const RegFileError& problem : contents->skipped) {
        err_ << "ERROR: Invalid registry file " << file << ", line " << problem.line << ": "
             << problem.reason << ".\n";
      }
      return Fail("Nothing was imported.");
    }
    for (const RegFileError& problem : contents->skipped) {
      err_ << "WARNING: " << file << ", line " << problem.line << ": " << problem.reason
           << ". The line was skipped.\n";
    }
    // Stays 0 if the failure belongs to no particular line, and then the message names none.
    int failed_line = 0;
    const StoreStatus status = ApplyRegFileOps(store_, contents->ops, &failed_line);
    if (status.ok()) return Success();
    std::string message = StoreMessage(status);
    if (failed_line > 0) {
      message += "\nThe import stopped at line " + std::to_string(failed_line) + " of " + file +
                 "; nothing was imported.";
    }
    return Fail(message);
  }

  int Export() {
    const std::optional<KeyName> key = Key(command_.positionals[0]);
    if (!key) return InvalidKeyName();
    const std::string& file = command_.positionals[1];
    std::vector<RegFileKey> keys;
    const StoreStatus status = CollectExport(store_, key->root, key->path, &keys);
    if (!status.ok()) return StoreFail(status);
    // Written anyway, such a name would cost its key or value, and whatever the broken lines
    // swallow, on the next import; so nothing is written and the user learns which name it is.
    if (const std::optional<std::string> name = NameWithLineBreak(keys)) {
      return Fail("ERROR: Unable to export: the name of " + *name +
                  " holds a line break, which a .reg file cannot hold. Nothing was written.");
    }
    // Without /a the condition yields nothing and the check is skipped, since the limits of
    // REGEDIT4 do not concern a Unicode file.
    if (const std::optional<std::string> what =
            command_.regedit4 ? OutsideRegedit4(keys) : std::nullopt) {
      return Fail("ERROR: Unable to export: " + *what +
                  " holds characters that a REGEDIT4 file cannot hold; export without /a to "
                  "write a Unicode file. Nothing was written.");
    }
    // The question comes after the content checks, so the user is not asked to overwrite a file
    // for an export that would then be refused.
    if (FileExists(file) && !command_.force &&
        !Confirm("File " + file + " already exists. Overwrite (Yes/No)?")) {
      return Cancelled();
    }
    const std::string bytes =
        WriteRegFile(keys, command_.regedit4 ? RegFileFormat::kRegedit4 : RegFileFormat::kUnicode);
    std::string error;
    if (!WriteFileWhole(file, bytes, &error)) {
      return Fail("ERROR: Unable to write the file " + file + ": " + error + ".");
    }
    return Success();
  }

  int Rename() {
    const std::optional<KeyName> key = Key(command_.positionals[0]);
    if (!key) return InvalidKeyName();
    const std::string old_name = *command_.value_name;
    const std::string new_name = *command_.new_name;
    // The new name is what gets stored, so its length is checked before the store is asked; the
    // old name only serves to find the value.
    if (const auto failed = CheckValueName(new_name)) return *failed;
    KeyId id = 0;
    StoreStatus status = store_.FindKey(RootKeyId(key->root), key->path, &id);
    if (status.ok()) status = store_.RenameValue(id, old_name, new_name);
    // Handled apart from StoreMessage, which has no case for kExists and so could not name the two
    // values involved.
    if (status.code == StoreCode::kExists) {
      return Fail("ERROR: Cannot rename " + DisplayName(old_name) + ": a value named " +
                  DisplayName(new_name) + " already exists.");
    }
    return status.ok() ? Success() : StoreFail(status);
  }

  int Protect(bool read_only) {
    const std::optional<KeyName> key = Key(command_.positionals[0]);
    if (!key) return InvalidKeyName();
    KeyId id = 0;
    StoreStatus status = store_.FindKey(RootKeyId(key->root), key->path, &id);
    if (status.ok()) status = store_.SetReadOnly(id, read_only);
    return status.ok() ? Success() : StoreFail(status);
  }

  // Held by reference, so the command, streams and store must outlive the Runner. Dispatch ensures
  // this by using it as a temporary within one statement.
  const Command& command_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  RegistryStore& store_;
};

// Parses, answers usage requests, and runs the command on the store `open` gives.
int Dispatch(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err, const std::function<RegistryStore&()>& open) {
  const std::optional<Command> command = ParseCommandLine(args, err);
  if (!command) return 1;
  if (command->help) {
    PrintUsage(command->verb, out);
    return 0;
  }
  try {
    // open() is called only here, after parsing and the help request, and inside the try, so an
    // exception while opening the store becomes an error line and exit code 1 like one thrown by a
    // verb.
    return Runner(*command, in, out, err, open()).Run();
  } catch (const std::exception& e) {
    err << "ERROR: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int RunVreg(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, Machine& machine) {
  // The return type is spelled out because a plain lambda would deduce a RegistryStore value
  // instead of a reference to the machine's store.
  return Dispatch(args, in, out, err, [&]() -> RegistryStore& { return machine.store(); });
}

int VregMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err) {
  // Declared outside the lambda so that the machine lives until Dispatch returns; inside it, the
  // returned store reference would dangle. It stays null if the command line is rejected or asks
  // for help.
  std::unique_ptr<Machine> machine;
  return Dispatch(args, in, out, err, [&]() -> RegistryStore& {
    machine = std::make_unique<Machine>(Machine::DefaultFolder());
    return machine->store();
  });
}

}  // namespace vantorel::vreg
