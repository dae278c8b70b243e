// How a picture's stages spread their macroblock rows over threads. The
// picture encoders, the predictor and the motion estimator hand each stage to
// a RowRunner as "do this for every row"; the runner decides how many threads
// take part. Rows never share mutable state except what a stage hands over
// explicitly (the motion search's wavefront), so every runner gives the same
// results.
//
// A runner may code several pictures of a group at once. The picture encoders
// then tell it how far the picture has come (its decisions made, its rows
// reconstructed), and it starts a later picture's rows only once the
// pictures they read have got that far.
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

// What the rows of a stage wait for.
enum class RowDependency {
    // Nothing: rows may start in any order.
    none,
    // The row above: rows start in increasing order, so the row a row waits
    // for is always under way.
    row_above,
};

class RowRunner {
  public:
    virtual ~RowRunner() = default;

    // Calls work(row) once for each row 0 ... rows - 1 and returns when every
    // call has returned; each row runs on one thread from start to end.
    // Returns false when the job was stopped meanwhile: the rows not yet
    // started are then left out, and the caller must give up the picture.
    virtual bool run_rows(int rows, RowDependency dependency, RowWork work) = 0;

    // Threads that may run rows at once (1 for a serial runner).
    virtual int lanes() const = 0;

    // The picture being coded has made every decision a later picture of its
    // group reads (its type, search vectors and f_codes): called once, before
    // its macroblock rows are coded.
    virtual void picture_decided() {}

    // Row `row` of the picture being coded is reconstructed, so a later
    // picture may predict from it; called from the thread that coded the row,
    // after its last sample is written.
    virtual void row_reconstructed(int row) { static_cast<void>(row); }
};

// Runs every row on the calling thread, in order.
class SerialRows final : public RowRunner {
  public:
    bool run_rows(int rows, RowDependency, RowWork work) override {
        for (int row = 0; row < rows; ++row) work(row);
        return true;
    }
    int lanes() const override { return 1; }
};

}  // namespace vomex
