// How a picture's stages spread their macroblock rows over threads. The
// picture encoders, the predictor and the motion estimator hand each stage to
// a RowRunner as "do this for every row"; the runner decides how many threads
// take part. Rows never share mutable state except what a stage hands over
// explicitly (the motion search's wavefront), so every runner gives the same
// results.
#pragma once

#include <type_traits>
#include <utility>

namespace vomex {

// A non-owning reference to a callable taking a row number: no allocation per
// stage, unlike std::function. The callable must outlive the call it is given to.
class RowWork {
  public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, RowWork>>>
    RowWork(F&& f)  // NOLINT: converts implicitly, like a function reference
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* object, int row) {
              (*static_cast<std::remove_reference_t<F>*>(object))(row);
          }) {}

    void operator()(int row) const { call_(object_, row); }

  private:
    void* object_;
    void (*call_)(void* object, int row);
};

class RowRunner {
  public:
    virtual ~RowRunner() = default;

    // Calls work(row) once for each row 0 ... rows - 1 and returns when every
    // call has returned. Rows are started in increasing order and each runs on
    // one thread from start to end, so a row may wait for a lower-numbered row
    // to make progress. Returns false when the job was stopped meanwhile: the
    // rows not yet started are then left out, and the caller must give up the
    // picture.
    virtual bool run_rows(int rows, RowWork work) = 0;

    // Threads that may run rows at once (1 for a serial runner).
    virtual int lanes() const = 0;
};

// Runs every row on the calling thread, in order.
class SerialRows final : public RowRunner {
  public:
    bool run_rows(int rows, RowWork work) override {
        for (int row = 0; row < rows; ++row) work(row);
        return true;
    }
    int lanes() const override { return 1; }
};

}  // namespace vomex
