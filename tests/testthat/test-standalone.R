# Every call that tests/fixtures/make_fixtures.cpp made on the standalone library, made
# again from R in each call style: every argument must come back as the standalone
# library left it (outputs and in-place changes alike). CTest checks that the file still
# matches the standalone library.

test_that("the fixture covers every routine", {
  calls <- read_fixture()
  expect_setequal(unique(vapply(calls, `[[`, "", "routine")), kestav_routines)
})

for (style in names(call_styles)) {
  test_that(paste("R and the standalone library agree, called as", style), {
    for (cl in read_fixture()) {
      got <- kestav(cl$routine, cl$input, style)
      expect_named(got, names(cl$input))
      for (name in names(cl$output)) {
        expect_values(got[[name]], cl$output[[name]],
                      paste0(cl$routine, "/", cl$label, ": ", name))
      }
    }
  })
}
