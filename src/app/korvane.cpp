// Run driver.
