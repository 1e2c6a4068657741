library(testthat)
library(KESTAV)

test_check("KESTAV")
