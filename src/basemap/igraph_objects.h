// Owners of igraph's C objects for the life of one layout or clustering, and the check
// that turns igraph's failure codes into exceptions.
#pragma once

#include <igraph.h>

#include <stdexcept>
#include <string>

namespace korvane::basemap {

// igraph's calls report failures by code; the default handler would abort the process.
inline void Check(igraph_error_t code, const char* what) {
  if (code != IGRAPH_SUCCESS) {
    throw std::runtime_error(std::string("the layout failed in ") + what + ": " + igraph_strerror(code));
  }
}

struct Vector {
  igraph_vector_t v;
  explicit Vector(igraph_integer_t n) { Check(igraph_vector_init(&v, n), "igraph_vector_init"); }
  ~Vector() { igraph_vector_destroy(&v); }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
};

struct IntVector {
  igraph_vector_int_t v;
  explicit IntVector(igraph_integer_t n) { Check(igraph_vector_int_init(&v, n), "igraph_vector_int_init"); }
  ~IntVector() { igraph_vector_int_destroy(&v); }
  IntVector(const IntVector&) = delete;
  IntVector& operator=(const IntVector&) = delete;
};

struct Graph {
  igraph_t g;
  Graph(const IntVector& edges, igraph_integer_t n, igraph_bool_t directed = IGRAPH_UNDIRECTED) {
    Check(igraph_create(&g, &edges.v, n, directed), "igraph_create");
  }
  ~Graph() { igraph_destroy(&g); }
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
};

struct Matrix {
  igraph_matrix_t m;
  Matrix() { Check(igraph_matrix_init(&m, 0, 0), "igraph_matrix_init"); }
  ~Matrix() { igraph_matrix_destroy(&m); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
};

}  // namespace korvane::basemap
