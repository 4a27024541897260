// The module's functions as UDR routines of Firebird's "udr" engine (Firebird 3 and later):
// the same computations as the UDF entry points, with results written into the output message
// instead of a block from ib_util_malloc.
//
// Parameters are read from the routine's declared metadata, so any declared VARCHAR length
// works: a SQL NULL argument reads as empty text, as the UDF reads a null pointer; an argument
// is passed with its length, so the bytes after a NUL inside it are text too; a result
// longer than the declared output is a string truncation error; when memory runs out the
// result is SQL NULL, as with the UDF.
//
// Text is read in the code page of each argument's declared character set and written in that
// of the result's, looked up once when the routine is set up; NONE and OCTETS are the thread's
// code page, as for the UDF. A set no code page holds is an error on every call, never wrong
// text. It is raised by the call, not by the setup: an error from the routine's setup leaves the
// server's statement holding the transaction, so that the session could no longer commit.
#define FB_UDR_STATUS_TYPE ::Firebird::ThrowStatusWrapper
#include <firebird/UdrCppEngine.h>

#include <cstring>
#include <string>

#include "Kl_ShareInfo.h"
#include "Kl_StrConv.h"
#include "character_sets.h"
#include "code_page_services.h"

namespace {

using Firebird::IMessageMetadata;
using Firebird::IRoutineMetadata;
using Firebird::ThrowStatusWrapper;

[[noreturn]] void RaiseError(ThrowStatusWrapper* status, const ISC_STATUS* vector) {
  throw Firebird::FbException(status, vector);
}

[[noreturn]] void RaiseMessage(ThrowStatusWrapper* status, const std::string& message) {
  const ISC_STATUS vector[] = {isc_arg_gds, isc_random, isc_arg_string,
                               reinterpret_cast<ISC_STATUS>(message.c_str()), isc_arg_end};
  RaiseError(status, vector);  // the status keeps its own copy of the text
}

// A declaration the routines cannot serve, found while a routine is set up.
struct DeclarationError {
  std::string message;
};

// Where one VARCHAR parameter lies in its message.
struct VarcharField {
  unsigned offset = 0;
  unsigned null_offset = 0;
  unsigned length = 0;  // declared length in bytes
};

VarcharField DeclaredVarchar(ThrowStatusWrapper* status, IMessageMetadata* message,
                             unsigned index) {
  if (message->getType(status, index) != SQL_VARYING)
    throw DeclarationError{"fb_udr_kelmar: parameters must be VARCHAR"};
  VarcharField field;
  field.offset = message->getOffset(status, index);
  field.null_offset = message->getNullOffset(status, index);
  field.length = message->getLength(status, index);
  return field;
}

// The character set of a parameter, which must have a code page the platform holds.
const kl::CharacterSet& DeclaredCharacterSet(ThrowStatusWrapper* status, IMessageMetadata* message,
                                             unsigned index, const char* routine) {
  // The low byte names the set, the high byte its collation.
  const unsigned id = message->getCharSet(status, index) & 0xFF;
  const kl::CharacterSet* set = kl::CharacterSetOf(id);
  const auto fail = [&](const std::string& what) {
    throw DeclarationError{std::string("fb_udr_kelmar: ") + routine + ": character set " + what};
  };
  if (set == nullptr) fail(std::to_string(id) + " is not known to the module");
  if (!set->has_code_page) fail(std::string(set->name) + " has no Windows code page; declare the parameters in another set");
  if (!kl::CodePageAvailable(set->code_page))
    fail(std::string(set->name) + ": code page " + std::to_string(set->code_page) + " is not available on this system");
  return *set;
}

// The declared layout of a routine with `arguments` VARCHAR inputs and one VARCHAR output, and
// the code pages of their character sets.
class VarcharRoutine {
 public:
  VarcharRoutine() = default;  // for the engine macros' unused constructor
  VarcharRoutine(ThrowStatusWrapper* status, IRoutineMetadata* metadata, unsigned arguments)
      : arguments_(arguments) {
    const char* name = metadata->getName(status);
    IMessageMetadata* input = metadata->getInputMetadata(status);
    IMessageMetadata* output = metadata->getOutputMetadata(status);
    try {
      for (unsigned i = 0; i < arguments_; ++i) {
        inputs_[i] = DeclaredVarchar(status, input, i);
        input_pages_[i] = DeclaredCharacterSet(status, input, i, name).code_page;
      }
      output_ = DeclaredVarchar(status, output, 0);
      output_set_ = &DeclaredCharacterSet(status, output, 0, name);
    } catch (const DeclarationError& error) {
      declaration_error_ = error.message;
    } catch (...) {
      input->release();
      output->release();
      throw;
    }
    input->release();
    output->release();
  }

  // The code pages of the text functions' argument and result.
  kl::TextPages Pages() const { return kl::TextPages{input_pages_[0], output_set_->code_page}; }
  UINT InputPage(unsigned index) const { return input_pages_[index]; }
  UINT OutputPage() const { return output_set_->code_page; }

  // The argument's bytes with their length; SQL NULL reads as a null host string.
  kl::ArgumentText Argument(const unsigned char* in, unsigned index) const {
    const VarcharField& field = inputs_[index];
    if (*reinterpret_cast<const ISC_SHORT*>(in + field.null_offset) != 0) return kl::ArgumentText(nullptr);
    const auto* value = reinterpret_cast<const paramvary*>(in + field.offset);
    return kl::ArgumentText(reinterpret_cast<const char*>(value->vary_string), value->vary_length);
  }

  template <class Compute>
  void Run(ThrowStatusWrapper* status, const unsigned char* in, unsigned char* out,
           Compute&& compute) const {
    if (!declaration_error_.empty()) RaiseMessage(status, declaration_error_);
    auto* null_flag = reinterpret_cast<ISC_SHORT*>(out + output_.null_offset);
    kl::WorkText result;
    try {
      result = compute(Argument(in, 0), arguments_ > 1 ? Argument(in, 1) : kl::ArgumentText(nullptr));
    } catch (...) {  // out of memory: SQL NULL, as the UDF's null pointer
      *null_flag = -1;
      return;
    }
    CheckLength(status, result);
    auto* value = reinterpret_cast<paramvary*>(out + output_.offset);
    value->vary_length = static_cast<ISC_USHORT>(result.size());
    std::memcpy(value->vary_string, result.data(), result.size());
    *null_flag = 0;
  }

 private:
  // A result must fit the declared bytes and, in the sets where the server counts them, the
  // declared characters: VARCHAR(n) CHARACTER SET UTF8 holds n characters in its 4n bytes. Both
  // lengths of the error are in characters, as in the server's own message.
  void CheckLength(ThrowStatusWrapper* status, const kl::WorkText& result) const {
    const std::size_t declared = output_.length / output_set_->bytes_per_character;
    if (result.size() <= declared) return;  // never more characters than bytes
    if (result.size() <= output_.length && !output_set_->counts_characters) return;
    const std::size_t characters = output_set_->bytes_per_character == 1
                                       ? result.size()
                                       : kl::CharacterCount(result.data(), result.size(), output_set_->code_page);
    if (result.size() <= output_.length && characters <= declared) return;
    const ISC_STATUS truncation[] = {isc_arg_gds, isc_arith_except,
                                     isc_arg_gds, isc_string_truncation,
                                     isc_arg_gds, isc_trunc_limits,
                                     isc_arg_number, static_cast<ISC_STATUS>(declared),
                                     isc_arg_number, static_cast<ISC_STATUS>(characters),
                                     isc_arg_end};
    RaiseError(status, truncation);
  }

  unsigned arguments_ = 0;
  std::string declaration_error_;  // empty when the declaration is one the routine serves
  VarcharField inputs_[2];
  UINT input_pages_[2] = {CP_THREAD_ACP, CP_THREAD_ACP};
  VarcharField output_;
  const kl::CharacterSet* output_set_ = kl::CharacterSetOf(0);
};

}  // namespace

// One routine per function; each binds its computation to the declared layout.
#define KL_UDR_TEXT_FUNCTION(name, computation)                                        \
  FB_UDR_BEGIN_FUNCTION(name)                                                          \
  FB_UDR_CONSTRUCTOR, routine(status, metadata, 1) {}                                  \
  FB_UDR_EXECUTE_FUNCTION {                                                            \
    routine.Run(status, reinterpret_cast<const unsigned char*>(in),                    \
                reinterpret_cast<unsigned char*>(out),                                 \
                [this](kl::ArgumentText text, kl::ArgumentText) {                      \
                  return computation(text, routine.Pages());                           \
                });                                                                    \
  }                                                                                    \
  VarcharRoutine routine;                                                              \
  FB_UDR_END_FUNCTION

KL_UDR_TEXT_FUNCTION(Kl_UpperCase, kl::UpperCase)
KL_UDR_TEXT_FUNCTION(Kl_LowerCase, kl::LowerCase)
KL_UDR_TEXT_FUNCTION(Kl_StrConvUpperWide, kl::StrConvUpperWide)
KL_UDR_TEXT_FUNCTION(Kl_StrConvLowerWide, kl::StrConvLowerWide)
KL_UDR_TEXT_FUNCTION(Kl_StrConvWide, kl::StrConvWide)
KL_UDR_TEXT_FUNCTION(Kl_StrConvHalf, kl::StrConvHalf)

FB_UDR_BEGIN_FUNCTION(Kl_GetSharePath)
FB_UDR_CONSTRUCTOR, routine(status, metadata, 2) {}
FB_UDR_EXECUTE_FUNCTION {
  routine.Run(status, reinterpret_cast<const unsigned char*>(in),
              reinterpret_cast<unsigned char*>(out),
              [this](kl::ArgumentText server, kl::ArgumentText share) {
                return kl::GetSharePath(server, share, routine.InputPage(0), routine.InputPage(1),
                                        routine.OutputPage());
              });
}
VarcharRoutine routine;
FB_UDR_END_FUNCTION

FB_UDR_IMPLEMENT_ENTRY_POINT
