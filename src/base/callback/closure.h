// The abstract base of callback objects. A callback is one-shot unless it
// says otherwise; using a one-shot callback where a repeatable one is needed
// ends the process through CallbackUtils_::FailIsRepeatable.
#ifndef BASE_CALLBACK_CLOSURE_H_
#define BASE_CALLBACK_CLOSURE_H_

class Closure {
 public:
  Closure() = default;
  Closure(const Closure&) = delete;
  Closure& operator=(const Closure&) = delete;
  virtual ~Closure();

  virtual bool IsRepeatable() const { return false; }
  // Repeatable-only callbacks override this to fail for one-shot ones.
  virtual void CheckIsRepeatable() const {}
  virtual void Run() = 0;

 private:
  // Anchors the virtual table in one object file.
  virtual void UnusedKeyMethod();
};

struct CallbackUtils_ {
  // Ends the process: "A <name> made with NewCallback() is not a repeatable
  // callback!".
  [[noreturn]] static void FailIsRepeatable(const char* name);
};

#endif  // BASE_CALLBACK_CLOSURE_H_
