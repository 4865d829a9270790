printf '#!/nonexistent/interpreter\n' >vtrflsh2
